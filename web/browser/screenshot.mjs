// The page at the title screen as a browser shows it, into a PNG for the README:
//   node screenshot.mjs OUT.png   (ZARNAPP_BINARY and ZARN_WEB_BUILD set: see fixture.mjs)
// The page is 640 pixels wide, where the VGA font is drawn at its own 8x16 cells; served the
// first way of the set-ups that can be had here.
import { closeBrowser, launchBrowser, missing, setUps, withSite } from './fixture.mjs';
import { openPage, waitForGolden } from './session.mjs';

const [out] = process.argv.slice(2);
const why = missing();
if (!out || why) {
  console.error(why ?? 'usage: node screenshot.mjs OUT.png');
  process.exit(2);
}
const browser = await launchBrowser();
let taken = false;
try {
  for (const setUp of setUps) {
    if (taken) break;
    await withSite(setUp, (skip) => console.error(`${setUp.name}: ${skip}`), async ({ url }) => {
      const page = await openPage(browser, url, { width: 640, height: 480 });
      await waitForGolden(page, 'title');
      // The frame drawn from the buffer the golden screen was read from.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await page.screenshot({ path: out, fullPage: true });
      taken = true;
      console.log(`${out}: the title, ${setUp.name}`);
    });
  }
} finally {
  await closeBrowser(browser);
}
process.exit(taken ? 0 : 1);
