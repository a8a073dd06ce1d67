// A caller at the page, as the browser tests drive it: the page opened, keys typed into
// xterm.js's textarea or tapped on the page's key row, and waits for what the screen shows.
// Each wait polls with a generous bound and, when that passes, fails with the screen it saw.
import { readFileSync } from 'node:fs';

import { showScreen, loadGolden, readScreen, screenDifferences } from './screen.mjs';

const kPoll = 25;
const kBound = 15000;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Polls `probe` until it gives something truthy; else throws with `what` and what `show`
// makes of the last probe.
export async function waitFor(probe, what, show = (last) => JSON.stringify(last)) {
  let last;
  for (const end = Date.now() + kBound; ;) {
    last = await probe();
    if (last && last.ok !== false) return last;
    if (Date.now() > end) throw new Error(`no ${what}; last seen:\n${show(last)}`);
    await sleep(kPoll);
  }
}

// The page at `url`, its states as shown in #status noted from the start in window.zarnStates.
export async function openPage(browser, url, viewport) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  await page.evaluateOnNewDocument(() => {
    window.zarnStates = [];
    document.addEventListener('DOMContentLoaded', () => {
      const status = document.getElementById('status');
      const note = () => {
        if (window.zarnStates.at(-1) !== status.textContent) window.zarnStates.push(status.textContent);
      };
      note();
      new MutationObserver(note).observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
  await page.goto(url);
  return page;
}

// The states the page has shown, in order.
export const states = (page) => page.evaluate(() => window.zarnStates);

export async function waitForState(page, state) {
  await waitFor(async () => (await states(page)).at(-1) === state, `state "${state}"`);
}

// Waits until the page's screen is the golden screen `name`.
export async function waitForGolden(page, name) {
  const golden = loadGolden(name);
  await waitFor(async () => {
    const screen = await readScreen(page);
    const differences = screenDifferences(golden, screen);
    return { ok: differences.length === 0, screen, differences };
  }, `screen "${name}" (${golden.text.length} rows)`,
  (last) => `${last.differences.join('\n')}\n${showScreen(last.screen)}`);
}

// What the cursor's row holds after `prompt`, the row starting with it; null when it does not.
function lineAfter(screen, prompt) {
  const row = screen?.text[screen.cursor.row - 1] ?? '';
  return row.startsWith(prompt) ? row.slice(prompt.length).trimEnd() : null;
}

// Waits until the cursor is on the prompt's row and the line after it reads `line`, the
// cursor at `column` of the line (its end by default).
export async function waitForLine(page, prompt, line, column = line.length) {
  await waitFor(async () => {
    const screen = await readScreen(page);
    return { ok: lineAfter(screen, prompt) === line && screen.cursor.col === prompt.length + column + 1, screen };
  }, `line "${prompt}${line}" with the cursor at column ${prompt.length + column + 1}`,
  (last) => showScreen(last.screen));
}

// One step of a caller: text typed key by key, a key pressed (with Control), an on-screen key
// tapped, or a phone keyboard's text: inserted at once as its suggestion bar does, or
// composed letter by letter before it is committed, as its word composition does, with what
// comes right after the word (`then`) sent with the commit.
export async function perform(page, step) {
  if (step.type !== undefined) await page.keyboard.type(step.type);
  if (step.press !== undefined) {
    if (step.ctrl) await page.keyboard.down('Control');
    await page.keyboard.press(step.press);
    if (step.ctrl) await page.keyboard.up('Control');
  }
  if (step.tap !== undefined) await page.tap(`#keys button[data-key="${step.tap}"]`);
  if (step.insert !== undefined) await page.keyboard.sendCharacter(step.insert);
  if (step.compose !== undefined) {
    const client = await page.createCDPSession();
    for (let length = 1; length <= step.compose.length; ++length) {
      await client.send('Input.imeSetComposition',
        { text: step.compose.slice(0, length), selectionStart: length, selectionEnd: length });
    }
    // The commit and what follows it at once (the space a word ends with), as a phone
    // keyboard sends them.
    await Promise.all([client.send('Input.insertText', { text: step.compose }),
      ...(step.then === undefined ? [] : [client.send('Input.insertText', { text: step.then })])]);
    await client.detach();
  }
}

// The session log's lines without their time and process.
export function logLines(log) {
  let text = '';
  try {
    text = readFileSync(log, 'utf8');
  } catch {
    return [];
  }
  return text.split('\n').filter((line) => line !== '')
    .map((line) => line.match(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ zarnapp\[\d+\]: (.*)$/)?.[1] ?? `unstamped: ${line}`);
}
