import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BINARY, DO, DONT, ECHO, IAC, NAWS, SB, SE, SGA, TTYPE, TelnetNegotiator, WILL, WONT,
} from '../src/telnet.js';

const kLinemode = 34;
const kStatus = 5;
const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0));
const fresh = () => new TelnetNegotiator({ terminalType: 'ANSI', columns: 80, rows: 25 });

// What the server sends, and what the page must make of it from a fresh start.
const kCases = [
  { name: 'plain data passes', input: ascii('Hi\r\n'), data: ascii('Hi\r\n'), reply: [] },
  { name: 'a doubled 0xFF is one data byte', input: [0x41, IAC, IAC, 0x42], data: [0x41, 0xff, 0x42], reply: [] },
  { name: 'the server\'s echo is agreed to', input: [IAC, WILL, ECHO], data: [], reply: [IAC, DO, ECHO] },
  { name: 'suppress-go-ahead and binary agreed to', input: [IAC, WILL, SGA, IAC, WILL, BINARY], data: [],
    reply: [IAC, DO, SGA, IAC, DO, BINARY] },
  { name: 'an option offered twice is agreed to once', input: [IAC, WILL, ECHO, IAC, WILL, ECHO], data: [],
    reply: [IAC, DO, ECHO] },
  { name: 'another option of the server refused', input: [IAC, WILL, kStatus], data: [], reply: [IAC, DONT, kStatus] },
  { name: 'an option asked of the page refused', input: [IAC, DO, kLinemode], data: [], reply: [IAC, WONT, kLinemode] },
  { name: 'binary done when asked', input: [IAC, DO, BINARY], data: [], reply: [IAC, WILL, BINARY] },
  { name: 'the window size reported as 80x25', input: [IAC, DO, NAWS], data: [],
    reply: [IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE] },
  { name: 'the terminal type sent when asked', input: [IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE], data: [],
    reply: [IAC, WILL, TTYPE, IAC, SB, TTYPE, 0, ...ascii('ANSI'), IAC, SE] },
  { name: 'no terminal type before it is agreed', input: [IAC, SB, TTYPE, 1, IAC, SE], data: [], reply: [] },
  { name: 'a subnegotiation is never data', input: [0x41, IAC, SB, 99, 0x42, IAC, IAC, 0x43, IAC, SE, 0x44],
    data: [0x41, 0x44], reply: [] },
  { name: 'a too long subnegotiation is dropped unanswered',
    input: [IAC, DO, TTYPE, IAC, SB, TTYPE, 1, ...new Array(100).fill(0x20), IAC, SE, 0x45],
    data: [0x45], reply: [IAC, WILL, TTYPE] },
  { name: 'echo withdrawn once agreed is acknowledged', input: [IAC, WILL, ECHO, IAC, WONT, ECHO, IAC, WONT, ECHO],
    data: [], reply: [IAC, DO, ECHO, IAC, DONT, ECHO] },
  { name: 'a refusal of what the page never did is not answered', input: [IAC, DONT, NAWS, IAC, WONT, ECHO],
    data: [], reply: [] },
  { name: 'other commands are dropped', input: [0x31, IAC, 241, IAC, 249, 0x32], data: [0x31, 0x32], reply: [] },
];

for (const c of kCases) {
  test(`telnet: ${c.name}`, () => {
    const { data, reply } = fresh().receive(Uint8Array.from(c.input));
    assert.deepEqual(Array.from(data), c.data);
    assert.deepEqual(Array.from(reply), c.reply);
  });

  test(`telnet: ${c.name}, split anywhere`, () => {
    for (let cut = 1; cut < c.input.length; ++cut) {
      const page = fresh();
      const first = page.receive(Uint8Array.from(c.input.slice(0, cut)));
      const second = page.receive(Uint8Array.from(c.input.slice(cut)));
      assert.deepEqual([...first.data, ...second.data], c.data, `cut at ${cut}`);
      assert.deepEqual([...first.reply, ...second.reply], c.reply, `cut at ${cut}`);
    }
  });
}

test('telnet: a window size byte of 255 is doubled', () => {
  const page = new TelnetNegotiator({ terminalType: 'ANSI', columns: 255, rows: 25 });
  const { reply } = page.receive(Uint8Array.from([IAC, DO, NAWS]));
  assert.deepEqual(Array.from(reply), [IAC, WILL, NAWS, IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE]);
});

test('telnet: the caller\'s 0xFF is doubled on the way out, nothing else changed', () => {
  const out = fresh().encode(Uint8Array.from([0x41, 0xff, 0x0d, 0xff, 0xff]));
  assert.deepEqual(Array.from(out), [0x41, 0xff, 0xff, 0x0d, 0xff, 0xff, 0xff, 0xff]);
});
