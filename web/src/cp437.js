// CP437, the code page a BBS terminal speaks: the bytes the program sends decoded to the
// characters xterm.js draws, and what the caller types encoded back into bytes.

// The glyphs of the bytes 0x80 to 0xFF (0xFF, a blank, is the no-break space).
const kHighGlyphs =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

// The glyphs of the control bytes 0x01 to 0x1F and 0x7F, as drawn on a PC's screen.
const kControlGlyphs = '☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
const kDeleteGlyph = '⌂';

// The glyph of each of the 256 bytes as a PC draws it.
export const kGlyphs = (() => {
  const glyphs = [' ', ...kControlGlyphs];
  for (let b = 0x20; b < 0x7f; ++b) glyphs.push(String.fromCharCode(b));
  glyphs.push(kDeleteGlyph, ...kHighGlyphs);
  return glyphs;
})();

// Text to bytes: every glyph of 0x80 to 0xFF; ASCII as it is.
const kByteOfCharacter = new Map();
for (let b = 0x80; b < 0x100; ++b) kByteOfCharacter.set(kGlyphs[b], b);

// The bytes of a BBS terminal's stream as text for the terminal. Below 0x80 the bytes are
// ASCII and its controls (escape sequences, CR LF, the bell), which the program sends as such;
// it never sends a control byte for its glyph.
export function decodeCp437(bytes) {
  let text = '';
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : kGlyphs[b];
  return text;
}

// What the terminal gives for the keyboard (keys as ASCII and their escape sequences, text as
// typed) as bytes for the program. A character with no byte of its own in CP437 is left out:
// the glyphs of the control bytes, such as ♥, would arrive as those controls (♥ is Ctrl-C),
// and a character outside CP437 has no byte at all.
export function encodeCp437(text) {
  const bytes = [];
  for (const character of text) {
    const code = character.codePointAt(0);
    if (code < 0x80) {
      bytes.push(code);
    } else {
      const b = kByteOfCharacter.get(character);
      if (b !== undefined) bytes.push(b);
    }
  }
  return Uint8Array.from(bytes);
}
