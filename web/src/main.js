// The page: xterm.js as an 80x25 PC screen, the program reached over a WebSocket that carries
// telnet, the terminal type ANSI so that the program speaks CP437 as to a BBS terminal.
import '@xterm/xterm/css/xterm.css';
import './style.css';

import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal } from '@xterm/xterm';

import { decodeCp437, encodeCp437 } from './cp437.js';
import { TelnetNegotiator } from './telnet.js';
import { TextInput } from './textinput.js';

const kColumns = 80;
const kRows = 25;
const kFont = 'ZarnVGA';
// The font's cell is 8x16 pixels: its width half the font size.
const kCellWidthPerSize = 0.5;

// The VGA's 16 colours, in ANSI's order.
const kTheme = {
  background: '#000000', foreground: '#AAAAAA', cursor: '#AAAAAA',
  black: '#000000', red: '#AA0000', green: '#00AA00', yellow: '#AA5500',
  blue: '#0000AA', magenta: '#AA00AA', cyan: '#00AAAA', white: '#AAAAAA',
  brightBlack: '#555555', brightRed: '#FF5555', brightGreen: '#55FF55', brightYellow: '#FFFF55',
  brightBlue: '#5555FF', brightMagenta: '#FF55FF', brightCyan: '#55FFFF', brightWhite: '#FFFFFF',
};

// The on-screen keys and what xterm.js would send for them.
const kKeys = {
  esc: '\x1b', tab: '\t', up: '\x1b[A', down: '\x1b[B', right: '\x1b[C', left: '\x1b[D',
  home: '\x1b[H', end: '\x1b[F', insert: '\x1b[2~', delete: '\x1b[3~',
};

// The largest font size at which 80 columns fit the window's width; from 16 up an even one,
// so that a cell is a whole number of pixels wide.
function fontSizeForWidth(width) {
  const size = Math.floor(width / kColumns / kCellWidthPerSize);
  return Math.max(8, size >= 16 ? size - (size % 2) : size);
}

const status = document.getElementById('status');
const again = document.getElementById('again');
const terminal = new Terminal({
  cols: kColumns,
  rows: kRows,
  scrollback: 0,
  theme: kTheme,
  drawBoldTextInBrightColors: true,
  fontWeightBold: 'normal',
  customGlyphs: true,
  fontFamily: kFont,
  fontSize: fontSizeForWidth(window.innerWidth),
  lineHeight: 1,
  letterSpacing: 0,
  cursorBlink: true,
});

// Within reach of the browser tests, which read the screen from the terminal's buffer.
window.zarnTerminal = terminal;

let socket = null;
let telnet = null;

function showState(text, ended) {
  status.textContent = text;
  status.classList.toggle('ended', ended);
  again.hidden = !ended;
}

function send(bytes) {
  if (socket && socket.readyState === WebSocket.OPEN && bytes.length > 0) socket.send(bytes);
}

function connect() {
  terminal.reset();
  telnet = new TelnetNegotiator({ terminalType: 'ANSI', columns: kColumns, rows: kRows });
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(`${scheme}//${location.host}/ws`);
  ws.binaryType = 'arraybuffer';
  socket = ws;
  showState('connecting…', false);
  ws.onopen = () => {
    showState('connected', false);
    terminal.focus();
  };
  ws.onmessage = (event) => {
    if (!(event.data instanceof ArrayBuffer)) return;
    const { data, reply } = telnet.receive(new Uint8Array(event.data));
    send(reply);
    if (data.length > 0) terminal.write(decodeCp437(data));
  };
  ws.onclose = () => {
    if (socket === ws) socket = null;
    showState('the session has ended', true);
  };
}

function typed(text) {
  if (telnet) send(telnet.encode(encodeCp437(text)));
}

async function start() {
  await document.fonts.load(`16px ${kFont}`);
  terminal.open(document.getElementById('screen'));
  try {
    terminal.loadAddon(new WebglAddon());
  } catch {
    // Without WebGL the DOM renderer draws the same screen.
  }
  terminal.onData(typed);
  // What input methods (a phone's keyboard) put into the terminal's textarea is the page's to
  // send, not xterm.js's (textinput.js says why): their events stop at the screen, and the
  // keydowns they mark with 229 are not xterm.js's to read; the keys go on to xterm.js.
  const textInput = new TextInput();
  const screen = document.getElementById('screen');
  for (const type of ['compositionstart', 'compositionupdate', 'compositionend', 'input', 'keydown', 'keyup']) {
    screen.addEventListener(type, (event) => {
      if (event.target !== terminal.textarea) return;
      if (!type.startsWith('key')) event.stopPropagation();
      typed(textInput.take(event));
    }, true);
  }
  terminal.attachCustomKeyEventHandler((event) => event.keyCode !== 229);
  window.addEventListener('resize', () => {
    terminal.options.fontSize = fontSizeForWidth(window.innerWidth);
  });
  for (const button of document.querySelectorAll('#keys button')) {
    // On pointerdown, with the default kept from happening: the terminal keeps the focus and
    // the soft keyboard, and a tap is one key, not a touch and a click.
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      typed(kKeys[button.dataset.key]);
      terminal.focus();
    });
  }
  again.addEventListener('click', connect);
  window.addEventListener('pagehide', () => {
    if (socket) socket.close(1000);
  });
  connect();
}

start();
