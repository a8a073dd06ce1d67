import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { decodeCp437, encodeCp437, kGlyphs } from '../src/cp437.js';

// The program's own table of the 256 glyphs, read from its source, so that the page draws
// each byte as the program means it.
function programGlyphs() {
  const source = readFileSync(new URL('../../core/Cp437.cpp', import.meta.url), 'utf8');
  const table = source.slice(source.indexOf('kGlyphs = {'), source.indexOf('};'));
  return Array.from(table.matchAll(/"((?:\\.|[^"\\])*)"/g), (m) => m[1].replace(/\\(.)/g, '$1'));
}

test('cp437: each byte\'s glyph is the program\'s', () => {
  const program = programGlyphs();
  assert.equal(program.length, 256);
  for (let b = 0; b < 256; ++b) {
    // The program draws 0x00 and 0xFF as blanks; the page keeps 0xFF's no-break space.
    const expected = b === 0xff ? '\u00a0' : program[b];
    assert.equal(kGlyphs[b], expected, `byte 0x${b.toString(16)}`);
  }
});

const kDecodeCases = [
  { name: 'ASCII as it is', bytes: [0x41, 0x7a, 0x20], text: 'Az ' },
  { name: 'controls stay controls', bytes: [0x1b, 0x5b, 0x6d, 0x0d, 0x0a, 0x07, 0x08], text: '\x1b[m\r\n\x07\b' },
  { name: 'block and box glyphs', bytes: [0xdb, 0xdc, 0xdf, 0xb0, 0xb1, 0xb2, 0xc9, 0xcd, 0xbb], text: '█▄▀░▒▓╔═╗' },
  { name: 'letters and signs', bytes: [0x80, 0x81, 0x9c, 0xe1, 0xf8, 0xfe, 0xff], text: 'Çü£ß°■\u00a0' },
];
for (const c of kDecodeCases) {
  test(`cp437 decode: ${c.name}`, () => assert.equal(decodeCp437(Uint8Array.from(c.bytes)), c.text));
}

const kEncodeCases = [
  { name: 'keys and their sequences as they are', text: '\x1b[D\r\x7f\x03a', bytes: [0x1b, 0x5b, 0x44, 0x0d, 0x7f, 0x03, 0x61] },
  { name: 'typed letters to their bytes', text: 'Zoë Ångström £5', bytes: [0x5a, 0x6f, 0x89, 0x20, 0x8f, 0x6e, 0x67, 0x73, 0x74, 0x72, 0x94, 0x6d, 0x20, 0x9c, 0x35] },
  { name: 'a control byte\'s glyph is no key', text: 'i ♥ art☺', bytes: [0x69, 0x20, 0x20, 0x61, 0x72, 0x74] },
  { name: 'a character outside CP437 is left out', text: 'a€b😀c', bytes: [0x61, 0x62, 0x63] },
  { name: 'blocks and boxes', text: '█╬', bytes: [0xdb, 0xce] },
];
for (const c of kEncodeCases) {
  test(`cp437 encode: ${c.name}`, () => assert.deepEqual(Array.from(encodeCp437(c.text)), c.bytes));
}

test('cp437: every byte from 0x80 decodes and encodes back to itself', () => {
  for (let b = 0x80; b < 0x100; ++b) {
    assert.deepEqual(Array.from(encodeCp437(decodeCp437([b]))), [b], `byte 0x${b.toString(16)}`);
  }
});
