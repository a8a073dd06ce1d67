// Figures of the page in Debian's chromium on loopback, one line each, for each way the page
// is served that can be had here:
//   node measure.mjs [RUNS]   (ZARNAPP_BINARY and ZARN_WEB_BUILD set: see fixture.mjs)
// - from the page's opening (the navigation's start) to the whole title screen in the
//   terminal's buffer: the median of RUNS runs (10 by default), each in a fresh browser context,
//   so with nothing cached;
// - what the page's loading moved over the network, as served (compressed where it is): the
//   sum of the encoded lengths Chromium reports for its requests, headers included, in one run.
import { closeBrowser, launchBrowser, missing, setUps, withSite } from './fixture.mjs';
import { loadGolden } from './screen.mjs';
import { waitFor } from './session.mjs';

const runs = Number(process.argv[2] ?? 10);
const why = missing();
if (why || !(runs > 0)) {
  console.error(why ?? 'usage: node measure.mjs [RUNS]');
  process.exit(2);
}
const title = loadGolden('title').text;

// One opening of the page: milliseconds to the title, and the bytes its requests took.
async function openOnce(browser, url) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    const client = await page.createCDPSession();
    let bytes = 0;
    await client.send('Network.enable');
    client.on('Network.loadingFinished', (event) => { bytes += event.encodedDataLength; });
    // The moment the terminal's buffer first holds the whole title, on the page's own clock.
    await page.evaluateOnNewDocument((rows) => {
      let terminal;
      Object.defineProperty(window, 'zarnTerminal', {
        configurable: true,
        get: () => terminal,
        set: (value) => {
          terminal = value;
          const disposable = terminal.onWriteParsed(() => {
            const buffer = terminal.buffer.active;
            if (rows.every((row, y) => buffer.getLine(buffer.viewportY + y)?.translateToString() === row)) {
              window.zarnTitleAt = performance.now();
              disposable.dispose();
            }
          });
        },
      });
    }, title);
    await page.goto(url);
    const at = await waitFor(() => page.evaluate(() => window.zarnTitleAt), 'title screen');
    await page.close();
    return { at, bytes };
  } finally {
    await context.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const browser = await launchBrowser();
try {
  for (const setUp of setUps) {
    await withSite(setUp, (skip) => console.log(`page ${setUp.name}: not measured: ${skip}`), async ({ url }) => {
      const openings = [];
      for (let run = 0; run < runs; ++run) openings.push(await openOnce(browser, url));
      const ms = median(openings.map((o) => o.at));
      console.log(`page open to the whole title screen, ${setUp.name}: ${ms.toFixed(0)} ms ` +
        `(median of ${runs}; goal < 1000 ms)`);
      console.log(`page transferred, ${setUp.name}: ${(openings[0].bytes / 1024).toFixed(1)} KB ` +
        `as served (goal < 400 KB)`);
    });
  }
} finally {
  await closeBrowser(browser);
}
