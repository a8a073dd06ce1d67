// What a phone's keyboard (or any input method) puts into the terminal's textarea, as the text
// to send: the page takes these events from xterm.js, whose own handling reads the textarea a
// moment after a composition ends and so sends a word twice, or after what was typed next,
// when the keyboard ends the word and sends a space at once. A keyboard's keys are xterm.js's:
// the text a key inserts (a space, which xterm.js has sent from its keydown) is not sent again
// until the key is up; a key an input method marks with 229 is no key of the keyboard's.
// No DOM: each event goes in as { type, inputType, data, keyCode }, the text to send comes out.
export class TextInput {
  constructor() {
    this.composing = false;
    this.keyDown = false;
  }

  // The text to send for one event of the textarea ('' for none).
  take({ type, inputType, data, keyCode }) {
    switch (type) {
      case 'keydown':
        if (keyCode !== 229) this.keyDown = true;
        return '';
      case 'keyup':
        this.keyDown = false;
        return '';
      case 'compositionstart':
        this.composing = true;
        return '';
      case 'compositionend':
        // The word as committed, once.
        this.composing = false;
        return data ?? '';
      case 'input':
        if (this.composing) return ''; // the word so far, sent at its end
        if (inputType === 'insertText') return this.keyDown ? '' : data ?? '';
        // A phone keyboard's Backspace is a deletion in the textarea, not a key.
        if (inputType === 'deleteContentBackward') return '\x7f';
        return '';
      default:
        return '';
    }
  }
}
