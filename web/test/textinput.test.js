import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TextInput } from '../src/textinput.js';

const start = { type: 'compositionstart' };
const composing = (data) => ({ type: 'input', inputType: 'insertCompositionText', data });
const end = (data) => ({ type: 'compositionend', data });
const insert = (data) => ({ type: 'input', inputType: 'insertText', data });

// The textarea's events in the order a browser fires them, and what the page sends.
const kCases = [
  { name: 'a word composed letter by letter is sent once, at its end',
    events: [start, composing('d'), composing('dr'), composing('dra'), composing('draw'), end('draw')], sent: 'draw' },
  { name: 'the space that ends a word comes after it',
    events: [start, composing('i'), end('i'), insert(' '), start, composing('a'), end('art'), insert('.')], sent: 'i art.' },
  { name: 'text inserted whole, as from the suggestion bar', events: [insert('moth'), insert(' is')], sent: 'moth is' },
  { name: 'an inserted text during a composition waits for its end',
    events: [start, composing('x'), insert('x'), end('xy')], sent: 'xy' },
  { name: 'the soft keyboard\'s Backspace', events: [insert('ab'), { type: 'input', inputType: 'deleteContentBackward' }], sent: 'ab\x7f' },
  { name: 'a composition given up sends nothing', events: [start, composing('w'), end('')], sent: '' },
  { name: 'what a keyboard\'s key inserts is xterm.js\'s',
    events: [{ type: 'keydown', keyCode: 32 }, insert(' '), { type: 'keyup', keyCode: 32 }, insert('a')], sent: 'a' },
  { name: 'an input method\'s key is none of the keyboard\'s',
    events: [{ type: 'keydown', keyCode: 229 }, insert('b'), { type: 'keyup', keyCode: 229 }], sent: 'b' },
  { name: 'other edits of the textarea send nothing',
    events: [{ type: 'input', inputType: 'insertReplacementText', data: 'word' }, { type: 'input', inputType: 'deleteByCut' }], sent: '' },
];

for (const c of kCases) {
  test(`text input: ${c.name}`, () => {
    const input = new TextInput();
    assert.equal(c.events.map((event) => input.take(event)).join(''), c.sent);
  });
}
