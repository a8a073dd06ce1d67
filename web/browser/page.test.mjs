// The page in Debian's chromium against the real program, in the two ways a sysop serves it:
// by the program itself, and behind nginx with TLS. Each test has its own program (and
// nginx) on loopback, ended when the test ends.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { closeBrowser, launchBrowser, setUps, sourceDir, withSite } from './fixture.mjs';
import { logLines, openPage, perform, states, waitFor, waitForGolden, waitForLine, waitForState }
  from './session.mjs';

// The example applicant of tests/support/ExampleRun.h: each prompt with its answer. The
// application it gives is .ci/MO-ZARN.APP.expected (a C++ test holds it to ExampleApplication).
const kAnswers = [
  ['handle: ', 'moth'],
  ['ac: ', '1'],
  ['handle abbreviation (2 letters): ', 'mo'],
  ['position applying for (ans/asc/rip/mods/coder): ', 'ans'],
  ['years drawing (if any): ', '3'],
  ['past affiliations: ', 'none'],
  ['current affiliations: ', 'none'],
  ['can you release something every month (y/n)? ', 'y'],
  ['how many pieces per month: ', '2'],
  ['1: ', 'i like the art'],
  ['2: ', 'i draw every day'],
  ['3: ', 'i want to learn'],
];
const kApplication = readFileSync(join(sourceDir, '.ci/MO-ZARN.APP.expected'));

const kConnected = 'connected';
const kEnded = 'the session has ended';
const kStart = 'node 0: start, user "" ("", record 0)';
const kHungUp = 'node 0: end, carrier lost, no application';

// A phone held upright.
const kPhone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// The line editor's keys at the first prompt: steps from an empty line (`see` waits for the
// line to read so), and the line they leave with the cursor's column in it. A desktop's keyboard, among them the keys the help
// line names for what the browser keeps (End for Ctrl-N) and the controls that reach the door.
const kDesktopKeys = [
  { name: 'End goes to the end of the line, as Ctrl-N does', steps: [{ type: 'moth' }, { press: 'Home' }, { press: 'End' }, { type: 's' }], line: 'moths' },
  { name: 'Home, overwriting', steps: [{ type: 'moth' }, { press: 'Home' }, { type: 'x' }], line: 'xoth', column: 1 },
  { name: 'Ctrl-K goes home', steps: [{ type: 'moth' }, { press: 'k', ctrl: true }, { type: 'x' }], line: 'xoth', column: 1 },
  { name: 'Ctrl-E deletes to the end', steps: [{ type: 'moth' }, { press: 'Home' }, { press: 'ArrowRight' }, { press: 'e', ctrl: true }], line: 'm' },
  { name: 'Ctrl-U erases the line', steps: [{ type: 'moth' }, { press: 'u', ctrl: true }, { type: 'ab' }], line: 'ab' },
  { name: 'Ctrl-R inserts', steps: [{ type: 'moth' }, { press: 'Home' }, { press: 'r', ctrl: true }, { type: 'x' }], line: 'xmoth', column: 1 },
  { name: 'Insert inserts', steps: [{ type: 'moth' }, { press: 'Home' }, { press: 'Insert' }, { type: 'x' }], line: 'xmoth', column: 1 },
  { name: 'Delete', steps: [{ type: 'moth' }, { press: 'Home' }, { press: 'Delete' }], line: 'oth', column: 0 },
  { name: 'the arrows', steps: [{ type: 'moth' }, { press: 'ArrowLeft' }, { press: 'ArrowLeft' }, { type: 'x' }, { press: 'ArrowRight' }, { type: 'y' }], line: 'moxhy' },
  { name: 'Backspace', steps: [{ type: 'moth' }, { press: 'Backspace' }], line: 'mot' },
  // A key within 50 ms of Esc makes it Alt with that key, as from any terminal: the next key
  // waits for the line to be erased, after the line was there to erase.
  { name: 'Esc erases the line', steps: [{ type: 'moth' }, { see: 'moth' }, { press: 'Escape' }, { see: '' }, { type: 'z' }], line: 'z' },
  { name: 'Tab to the next stop', steps: [{ type: 'mo' }, { press: 'Tab' }, { type: 'x' }], line: 'mo      x' },
];

// A phone's: the page's row of keys tapped, and the soft keyboard's text.
const kPhoneKeys = [
  { name: 'on-screen Home', steps: [{ type: 'moth' }, { tap: 'home' }, { type: 'x' }], line: 'xoth', column: 1 },
  { name: 'on-screen End', steps: [{ type: 'moth' }, { tap: 'home' }, { tap: 'end' }, { type: 's' }], line: 'moths' },
  { name: 'on-screen arrows', steps: [{ type: 'moth' }, { tap: 'left' }, { tap: 'left' }, { type: 'x' }, { tap: 'right' }, { type: 'y' }], line: 'moxhy' },
  { name: 'on-screen Ins', steps: [{ type: 'moth' }, { tap: 'home' }, { tap: 'insert' }, { type: 'x' }], line: 'xmoth', column: 1 },
  { name: 'on-screen Del', steps: [{ type: 'moth' }, { tap: 'home' }, { tap: 'delete' }], line: 'oth', column: 0 },
  { name: 'on-screen Esc', steps: [{ type: 'moth' }, { see: 'moth' }, { tap: 'esc' }, { see: '' }, { type: 'z' }], line: 'z' },
  { name: 'on-screen Tab', steps: [{ type: 'mo' }, { tap: 'tab' }, { type: 'x' }], line: 'mo      x' },
  { name: 'words inserted whole', steps: [{ insert: 'moth' }, { insert: ' is' }, { insert: ' here' }], line: 'moth is here' },
  { name: 'words composed letter by letter', steps: [{ compose: 'i' }, { insert: ' ' }, { compose: 'draw' }, { insert: ' ' }, { compose: 'daily' }], line: 'i draw daily' },
  { name: 'words composed, each ended by a space at once', steps: [{ compose: 'i', then: ' ' }, { compose: 'draw', then: ' ' }, { compose: 'daily', then: '.' }], line: 'i draw daily.' },
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await closeBrowser(browser);
});

// Opens the page and goes on from the title to the first prompt.
async function atFirstPrompt(site, viewport) {
  const page = await openPage(browser, site.url, viewport);
  await waitForGolden(page, 'title');
  await page.keyboard.type('k');
  await waitForLine(page, kAnswers[0][0], '');
  return page;
}

// The session's own lines of the log: its start and its end (a plain GET of a file may add
// lines of its own).
const sessionLines = (log) => logLines(log).filter((line) => / (start|end), /.test(line));

const spoolFiles = (spool) => readdirSync(spool).sort();

for (const setUp of setUps) {
  describe(`the page ${setUp.name}`, () => {
    test('takes the example applicant through the whole run into the spool, showing each stage', async (t) => {
      await withSite(setUp, t.skip.bind(t), async ({ program, url }) => {
        const page = await openPage(browser, url);
        await waitForGolden(page, 'title');
        await page.keyboard.type('k');
        for (const [prompt, answer] of kAnswers) {
          await waitForLine(page, prompt, '');
          await page.keyboard.type(answer);
          await waitForLine(page, prompt, answer);
          await page.keyboard.press('Enter');
        }
        await waitForGolden(page, 'questionnaire');
        await page.keyboard.type('k');
        await waitForGolden(page, 'closing');
        await page.keyboard.type('k');
        await waitForState(page, kEnded);
        assert.deepEqual(await states(page), ['connecting…', kConnected, kEnded]);
        assert.equal(await page.$eval('#again', (button) => !button.hidden), true, 'the button to call again');

        const files = spoolFiles(program.spool);
        assert.equal(files.length, 2, `an application and its record: ${files}`);
        const [application, record] = files;
        assert.match(application, /^\d{8}T\d{6}Z-n0-MO-ZARN\.APP$/);
        assert.deepEqual(readFileSync(join(program.spool, application)), kApplication);
        assert.equal(record, `${application}.json`);
        assert.equal(JSON.parse(readFileSync(join(program.spool, record), 'utf8')).connection, 'websocket');
        assert.deepEqual(sessionLines(program.log), [kStart, `node 0: end, completed, application ${application}`]);

        // Calling again is a new session from the title.
        await page.click('#again');
        await waitForGolden(page, 'title');
        assert.deepEqual((await states(page)).slice(-2), ['connecting…', kConnected]);
        assert.equal(await page.$eval('#again', (button) => button.hidden), true, 'no button while connected');
        // The keys go to the terminal again, not to the button.
        await page.keyboard.type('k');
        await waitForLine(page, kAnswers[0][0], '');
        await page.close();
        await waitFor(() => sessionLines(program.log).length === 4, 'the second session\'s end');
        assert.deepEqual(sessionLines(program.log).slice(2), [kStart, kHungUp]);
      });
    });

    test('a tab closed in the questionnaire ends the session as a hangup and keeps nothing', async (t) => {
      await withSite(setUp, t.skip.bind(t), async (site) => {
        const page = await atFirstPrompt(site);
        await page.keyboard.type('mo');
        await waitForLine(page, kAnswers[0][0], 'mo');
        await page.close();
        await waitFor(() => sessionLines(site.program.log).length === 2, 'the session\'s end');
        assert.deepEqual(sessionLines(site.program.log), [kStart, kHungUp]);
        assert.deepEqual(spoolFiles(site.program.spool), []);
      });
    });

    for (const [kind, viewport, cases] of [['keyboard', undefined, kDesktopKeys], ['phone', kPhone, kPhoneKeys]]) {
      test(`the line editor's keys from a ${kind}`, async (t) => {
        await withSite(setUp, t.skip.bind(t), async (site) => {
          const page = await atFirstPrompt(site, viewport);
          if (viewport) {
            const shown = await page.$$eval('#keys button', (buttons) => buttons.map((button) => {
              const box = button.getBoundingClientRect();
              return box.width > 0 && box.height > 0 && box.bottom <= window.innerHeight ? button.dataset.key : `${button.dataset.key} hidden`;
            }));
            assert.deepEqual(shown, ['esc', 'tab', 'left', 'up', 'down', 'right', 'home', 'end', 'insert', 'delete']);
          }
          for (const c of cases) {
            await t.test(c.name, async () => {
              // From an empty line, whatever the case before left.
              await perform(page, { press: 'u', ctrl: true });
              await waitForLine(page, kAnswers[0][0], '');
              for (const step of c.steps) {
                if (step.see !== undefined) await waitForLine(page, kAnswers[0][0], step.see);
                else await perform(page, step);
              }
              await waitForLine(page, kAnswers[0][0], c.line, c.column);
            });
          }
          await page.close();
        });
      });
    }
  });
}
