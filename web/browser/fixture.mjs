// What the browser tests and the measuring script run against, each on loopback with free
// ports and a scratch directory of its own: the program under systemd-socket-activate (one
// zarnapp per connection, the way the service runs it), nginx in front of it with a
// certificate made here, and Debian's chromium driven by puppeteer-core. Every process started
// here is ended with every process under it, on every way out.
//
// From the environment: ZARNAPP_BINARY (the program built), ZARN_WEB_BUILD (the page's build
// directory: node_modules and dist/).
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync,
  writeFileSync, chmodSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { constants, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = process.env.ZARNAPP_BINARY ?? '';
export const webBuild = process.env.ZARN_WEB_BUILD ?? '';
export const dist = join(webBuild, 'dist');

const kChromium = '/usr/bin/chromium';
const kSocketActivate = '/usr/bin/systemd-socket-activate';
const kNginx = '/usr/sbin/nginx';
const kOpenssl = '/usr/bin/openssl';

// Why the browser cannot be run against the program here, or null when it can.
export function missing() {
  if (!existsSync(kChromium)) return `no ${kChromium}: install chromium`;
  if (!existsSync(kSocketActivate)) return `no ${kSocketActivate}: install systemd`;
  if (!binary || !existsSync(binary)) return `no program built (ZARNAPP_BINARY is "${binary}")`;
  if (!existsSync(join(dist, 'index.html'))) return `no page built in ${dist} (the zarn_web target)`;
  if (!existsSync(join(webBuild, 'node_modules', 'puppeteer-core'))) {
    return `no puppeteer-core in ${webBuild}/node_modules (npm ci of the zarn_web target)`;
  }
  return null;
}

// Why the page cannot be put behind nginx here, or null.
export function nginxMissing() {
  if (!existsSync(kNginx)) return `no ${kNginx}: install nginx`;
  if (!existsSync(kOpenssl)) return `no ${kOpenssl}: install openssl`;
  return null;
}

// ---- processes ----

const running = new Set();

// The process ids under `root`, from the parents /proc gives: also those that have left its
// process group.
function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'latin1');
      // The name in parentheses may hold anything; the fields after it are plain.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
    } catch {
      // Gone between the listing and the read.
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const [pid, ppid] of parents) {
      if (ppid === parent && !found.includes(pid)) {
        found.push(pid);
        queue.push(pid);
      }
    }
  }
  return found;
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // Already gone.
  }
}

// Kills `root`, the leader of a process group of its own, its whole group and every process
// under it. Synchronous, so that it also serves the process's exit.
export function killTree(root) {
  const tree = descendants(root);
  signal(-root, 'SIGKILL');
  signal(root, 'SIGKILL');
  for (const pid of tree) signal(pid, 'SIGKILL');
  running.delete(root);
}

process.on('exit', () => {
  for (const pid of [...running]) killTree(pid);
});
for (const name of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(name, () => process.exit(128 + constants.signals[name]));
}

// A server in a process group of its own, its input /dev/null and its output in `logFile`.
export function startServer(command, args, logFile) {
  const out = openSync(logFile, 'a');
  const child = spawn(command, args, { detached: true, stdio: ['ignore', out, out] });
  closeSync(out);
  running.add(child.pid);
  child.exited = new Promise((done) => child.once('exit', (code, sig) => done({ code, sig })));
  return child;
}

// Keeps a process started elsewhere (the browser) to be ended with the others.
export function track(pid) {
  if (pid) running.add(pid);
}

// A free TCP port on loopback.
export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function tryConnect(port) {
  return new Promise((done) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Waits until something listens on 127.0.0.1:port; throws with the server's output when it
// ends first or does not listen within a generous bound.
export async function waitListening(port, child, logFile) {
  let ended = false;
  child.exited.then(() => { ended = true; });
  for (let tries = 0; tries < 200 && !ended; ++tries) {
    if (await tryConnect(port)) return;
    await sleep(50);
  }
  throw new Error(`${child.spawnargs[0]} ${ended ? 'ended' : 'does not listen'} on port ${port}:\n` +
    readFileSync(logFile, 'utf8'));
}

// A scratch directory, removed by `dispose`.
export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'zarn-browser-'));
  // nginx's workers run as another user when the tests run as root; they read the page and
  // keep their temporary files here.
  chmodSync(dir, 0o755);
  return dir;
}

// ---- the program ----

// The program as the web service runs it: systemd-socket-activate accepting on loopback, one
// zarnapp per connection with the connection as standard input and output.
export async function startProgram(dir) {
  const port = await freePort();
  const spool = join(dir, 'spool');
  mkdirSync(spool);
  const log = join(dir, 'web.log');
  const out = join(dir, 'engine.out');
  const child = startServer(kSocketActivate, ['--accept', '--inetd', `--listen=127.0.0.1:${port}`,
    binary, '--websocket', '--spool', spool, '--log', log, '--baud', '0'], out);
  await waitListening(port, child, out);
  return { port, spool, log, child };
}

// ---- nginx in front ----

// The packaged example of a site, as a sysop installs it: TLS on 443, the page's files from
// their root with gzip, /ws handed to the web socket's port on loopback with the upgrade passed
// on, plain http sent to https.
const kSite = readFileSync(join(sourceDir, 'service/nginx.conf'), 'utf8');

// The site with the machine's paths and ports moved to the test's own: loopback alone.
export function siteInScratch(site, { https, http, upstream, root, certificate, key }) {
  const moves = [
    ['listen 443 ssl;', `listen 127.0.0.1:${https} ssl;`],
    ['listen [::]:443 ssl;', ''],
    ['listen 80;', `listen 127.0.0.1:${http};`],
    ['listen [::]:80;', ''],
    ['/etc/ssl/certs/zarn.example.pem', certificate],
    ['/etc/ssl/private/zarn.example.key', key],
    ['/usr/share/zarnapp/web', root],
    ['http://127.0.0.1:8023', `http://127.0.0.1:${upstream}`],
  ];
  return moves.reduce((text, [from, to]) => text.split(from).join(to), site);
}

// nginx in the foreground with a configuration of its own around the site: its pid file, logs
// and temporary files in `dir`.
export async function startNginx(dir, upstream) {
  const port = await freePort();
  const http = await freePort();
  const certificate = join(dir, 'cert.pem');
  const key = join(dir, 'key.pem');
  const made = spawnSync(kOpenssl, ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
    '-subj', '/CN=localhost', '-keyout', key, '-out', certificate], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`openssl: ${made.stderr}`);
  const site = siteInScratch(kSite, { https: port, http, upstream, root: dist, certificate, key });
  const temp = (name) => `${name}_temp_path ${join(dir, `nginx-${name}`)};`;
  const configuration = join(dir, 'nginx.conf');
  writeFileSync(configuration, `pid ${join(dir, 'nginx.pid')};
error_log ${join(dir, 'nginx-error.log')};
worker_processes 1;
events { worker_connections 64; }
http {
    include /etc/nginx/mime.types;
    access_log off;
    ${['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map(temp).join('\n    ')}
${site}}
`);
  const out = join(dir, 'nginx.out');
  const child = startServer(kNginx, ['-p', dir, '-c', configuration, '-g', 'daemon off;'], out);
  await waitListening(port, child, out);
  return { port, child, url: `https://localhost:${port}/` };
}

// ---- the ways the page is served ----

// The ways the page is served: each gives the page's address, or why it cannot here.
export const setUps = [
  {
    name: 'from the program itself',
    async start(dir) {
      const program = await startProgram(dir);
      const url = `http://127.0.0.1:${program.port}/`;
      const answer = await fetch(url).catch((error) => ({ status: String(error) }));
      if (answer.status !== 200) {
        return { program, servers: [program.child], skip: `the program does not serve the page (GET / gives ${answer.status})` };
      }
      return { program, servers: [program.child], url };
    },
  },
  {
    name: 'behind nginx with TLS',
    async start(dir) {
      const why = nginxMissing();
      if (why) return { servers: [], skip: why };
      const program = await startProgram(dir);
      const nginx = await startNginx(dir, program.port);
      return { program, servers: [program.child, nginx.child], url: nginx.url };
    },
  },
];

// Runs `body` with the set-up's servers in a scratch directory, ended whatever happens; where
// the set-up cannot be had here, tells `skip` why instead.
export async function withSite(setUp, skip, body) {
  const dir = scratch();
  let site = { servers: [] };
  try {
    site = await setUp.start(dir);
    if (site.skip) skip(site.skip);
    else await body(site);
  } finally {
    for (const server of site.servers) killTree(server.pid);
    dispose(dir);
  }
}

// ---- the browser ----

const require = createRequire(join(webBuild, 'package.json'));

// Debian's chromium, headless, trusting the test's own certificate.
export async function launchBrowser() {
  const puppeteer = require('puppeteer-core');
  const args = ['--disable-gpu-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  // Chromium's sandbox needs user namespaces it refuses to make for root; as root the tests
  // run it without (the pages it opens are the tests' own).
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: kChromium,
    headless: true,
    acceptInsecureCerts: true,
    args,
  });
  track(browser.process()?.pid);
  return browser;
}

// Ends a browser and its processes, whatever state they are in.
export async function closeBrowser(browser) {
  const pid = browser.process()?.pid;
  try {
    await Promise.race([browser.close(), sleep(5000)]);
  } finally {
    if (pid) killTree(pid);
  }
}

export function dispose(dir) {
  rmSync(dir, { recursive: true, force: true });
}
