// The page's screen as the browser tests read it, from xterm.js's buffer (the page keeps its
// terminal in window.zarnTerminal), and the golden screens of tests/golden/ it is compared
// with (their format: tests/support/GoldenScreen.h).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { sourceDir } from './fixture.mjs';

const kRows = 25;
const kColumns = 80;

// A golden screen: its rows of glyphs, each cell's attribute byte, the cursor.
export function loadGolden(name) {
  const lines = readFileSync(join(sourceDir, 'tests/golden', `${name}.screen`), 'utf8')
    .split('\n').filter((line) => !line.startsWith('#'));
  const at = (prefix) => {
    const index = lines.findIndex((line) => line.startsWith(prefix));
    if (index < 0) throw new Error(`${name}.screen: no "${prefix}" line`);
    return index;
  };
  // The 25 rows after a header, each " n |<80 cells>|", as arrays of one cell a character.
  const grid = (header) => lines.slice(header + 1, header + 1 + kRows).map((line, row) => {
    const cells = Array.from(line.slice(line.indexOf('|') + 1, line.lastIndexOf('|')));
    if (cells.length !== kColumns) throw new Error(`${name}.screen: row ${row + 1} is not ${kColumns} cells`);
    return cells;
  });
  const attributes = at('attributes:');
  const legend = new Map(lines[attributes].slice('attributes:'.length).trim().split(/\s+/)
    .map((entry) => [entry[0], parseInt(entry.slice(2), 16)]));
  const cursor = lines[at('cursor:')].match(/^cursor: (\d+),(\d+) (shown|hidden)$/);
  return {
    name,
    text: grid(at('text:')).map((cells) => cells.join('')),
    attributes: grid(attributes).map((cells) => cells.map((letter) => legend.get(letter))),
    cursor: { row: Number(cursor[1]), col: Number(cursor[2]), shown: cursor[3] === 'shown' },
  };
}

// The screen in the page: each row's text, each cell's glyph and colours, the cursor (rows and
// columns from 1).
export function readScreen(page) {
  return page.evaluate((rows, columns) => {
    const terminal = window.zarnTerminal;
    if (!terminal) return null;
    const buffer = terminal.buffer.active;
    const screen = { text: [], cells: [], cursor: { row: buffer.cursorY + 1, col: buffer.cursorX + 1 } };
    for (let y = 0; y < rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      const cells = [];
      for (let x = 0; x < columns; ++x) {
        const cell = line?.getCell(x);
        cells.push(cell ? {
          glyph: cell.getChars() || ' ',
          fg: cell.isFgPalette() ? cell.getFgColor() : cell.isFgDefault() ? 'default' : null,
          bg: cell.isBgPalette() ? cell.getBgColor() : cell.isBgDefault() ? 'default' : null,
          bold: cell.isBold() !== 0,
        } : { glyph: ' ', fg: null, bg: null, bold: false });
      }
      screen.cells.push(cells);
      screen.text.push(cells.map((cell) => cell.glyph).join(''));
    }
    return screen;
  }, kRows, kColumns);
}

// The ANSI colour numbers in the VGA's order of colours, and back.
const kVgaOfAnsi = [0, 4, 2, 6, 1, 5, 3, 7];

// A cell's attribute byte as a PC shows it, from its 16 colours (bright as bold or as 8-15);
// the terminal's default colours are the page's grey on black; null for a colour that is no
// palette colour.
export function attributeOf(cell) {
  const fg = cell.fg === 'default' ? 7 : cell.fg;
  const bg = cell.bg === 'default' ? 0 : cell.bg;
  if (fg === null || bg === null || bg > 7) return null;
  const bright = cell.bold || fg >= 8 ? 8 : 0;
  return (kVgaOfAnsi[bg] << 4) | kVgaOfAnsi[fg & 7] | bright;
}

const hex = (value) => (value === null ? '??' : value.toString(16).toUpperCase().padStart(2, '0'));

// What differs between the golden screen and the page's, empty when nothing does: every
// glyph; every attribute but the blink bit, which is never shown, and of a blank only its
// background, since a blank shows no foreground; the cursor's place when it is shown.
export function screenDifferences(golden, screen) {
  if (!screen) return ['no terminal in the page'];
  const differences = [];
  for (let row = 0; row < kRows; ++row) {
    if (screen.text[row] !== golden.text[row]) {
      differences.push(`row ${row + 1} text:\n  want |${golden.text[row]}|\n  seen |${screen.text[row]}|`);
      continue;
    }
    for (let col = 0; col < kColumns; ++col) {
      const cell = screen.cells[row][col];
      const mask = cell.glyph === ' ' ? 0x70 : 0x7f;
      const want = golden.attributes[row][col] & mask;
      const seen = attributeOf(cell);
      if (seen === null || (seen & mask) !== want) {
        differences.push(`row ${row + 1}, column ${col + 1} ("${cell.glyph}"): attribute ${hex(want)} ` +
          `wanted, ${hex(seen === null ? null : seen & mask)} seen`);
        break;
      }
    }
  }
  if (golden.cursor.shown && (screen.cursor.row !== golden.cursor.row || screen.cursor.col !== golden.cursor.col)) {
    differences.push(`cursor at ${screen.cursor.row},${screen.cursor.col}, wanted ${golden.cursor.row},${golden.cursor.col}`);
  }
  return differences;
}

export function showScreen(screen) {
  if (!screen) return '(no terminal)';
  return screen.text.map((text, row) => `${String(row + 1).padStart(2)} |${text}|`).join('\n') +
    `\ncursor: ${screen.cursor.row},${screen.cursor.col}`;
}
