// The browser tests, for CTest: exits 77 with the reason when they cannot run here (no
// chromium, program, page or systemd-socket-activate), else runs them with node's runner.
//   node run.mjs   (ZARNAPP_BINARY and ZARN_WEB_BUILD set: see fixture.mjs)
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { missing } from './fixture.mjs';

const why = missing();
if (why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}
const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here).filter((name) => name.endsWith('.test.mjs')).map((name) => join(here, name));
const run = spawnSync(process.execPath, ['--test', ...files], { stdio: 'inherit' });
process.exit(run.status ?? 1);
