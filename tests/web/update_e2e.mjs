// SPDX-License-Identifier: GPL-2.0-or-later
// New builds of the installed game, in the orders a host and a player may
// bring them: tabs opened and pages reloaded while the new build installs
// (its keilo.wasm held at the server until the test lets it go, so that the
// order is the test's, not the network's), a page's request while the old
// worker stops to hand over, a third build deployed during
// the second's install, storage that holds one build
// only, a page record that cannot be read, a page whose build's copy has
// lost a file; and the sound worklet of pages that outlive their build (tabs
// of a first visit, a page back from the back/forward cache). After each,
// the active worker has its whole build cached and the game plays offline,
// or the page says that its build is gone, and every page plays its own
// build's worklet.
// Usage: node update_e2e.mjs WEB_BUILD_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { awaitCanvas, fail, isTable, openBrowser, runChecks, workerBuild } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { buildDir, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm', 'sw.js'],
  { backForwardCache: true });
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'keilo-update-'));
const game = path.join(root, 'keilo');
// A page of the same host elsewhere, to leave the game for.
fs.mkdirSync(path.join(root, 'elsewhere'));
fs.writeFileSync(path.join(root, 'elsewhere', 'index.html'), '<!doctype html><title>Elsewhere</title>');
const { files: offlineFiles } = workerBuild(buildDir);

// The sound worklet's code marked `mark`, wherever the build keeps it.
function markWorklet(mark) {
  const page = path.join(game, 'page.js');
  const code = fs.readFileSync(page, 'utf8');
  const marked = code.replace(/extends AudioWorkletProcessor\s*\{/, (found) => `${found}static build=${JSON.stringify(mark)};`);
  if (marked === code) fail('no sound worklet in page.js to mark');
  fs.writeFileSync(page, marked);
}

function writeWorker() {
  execFileSync(process.execPath, [path.join(here, '../../platform/host/web/service-worker-writer.mjs'),
    path.join(here, '../../platform/host/web/service-worker.js'), path.join(game, 'sw.js'), ...offlineFiles.map((f) => f.path)]);
  return workerBuild(game).version;
}

// A fresh copy of the build, as a host serves it, its worklet marked as the
// first build's.
function deployFirst() {
  fs.rmSync(game, { recursive: true, force: true });
  fs.mkdirSync(game);
  for (const file of offlineFiles.map((f) => f.path)) fs.copyFileSync(path.join(buildDir, file), path.join(game, file));
  markWorklet('the first build');
  writeWorker();
}

// A new build of the served copy, its index.html, keilo.wasm and worklet
// marked `mark`, its worker written as the build writes it; answers its
// version.
function deploy(mark) {
  fs.appendFileSync(path.join(game, 'index.html'), `<!-- ${mark} -->\n`);
  const name = Buffer.from('keilo-build');
  const body = Buffer.concat([Buffer.from([name.length]), name, Buffer.from(mark)]);
  fs.appendFileSync(path.join(game, 'keilo.wasm'), Buffer.concat([Buffer.from([0, body.length]), body]));
  markWorklet(mark);
  return writeWorker();
}

// Keeps in window.workletCode the code of the worklet module the page adds.
function watchWorklet() {
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (moduleUrl, ...rest) {
    window.workletCode = await (await fetch(moduleUrl)).text();
    return addModule.call(this, moduleUrl, ...rest);
  };
  window.addEventListener('pageshow', (event) => { window.restored = event.persisted; });
}

// The build whose worklet `page` plays once a key starts its sound.
async function workletOf(page) {
  await page.keyboard.press('p');
  await page.waitForFunction(() => window.workletCode !== undefined, null, { timeout: 10000 });
  const code = await page.evaluate(() => window.workletCode);
  return /static build="([^"]*)"/.exec(code)?.[1] ?? 'no marked build';
}

// The server, with the test's hold on keilo.wasm: while held, its requests
// wait (`asked` resolves at the first of them) until released.
const server = await serveDirectory(root);
const [serve] = server.listeners('request');
server.removeAllListeners('request');
let hold = null;
// Paths the server answers 503 for, as a host in trouble.
let unavailable = null;
server.on('request', (request, response) => {
  if (unavailable && unavailable.test(request.url)) {
    response.writeHead(503).end();
  } else if (hold && request.url.startsWith('/keilo/keilo.wasm')) {
    hold.ask();
    hold.released.then(() => serve(request, response));
  } else {
    serve(request, response);
  }
});
function holdWasm() {
  let ask;
  let release;
  const asked = new Promise((resolve) => { ask = resolve; });
  const released = new Promise((resolve) => { release = resolve; });
  hold = { ask, released };
  return { asked, release: () => { hold = null; release(); } };
}
const url = `http://127.0.0.1:${server.address().port}/keilo/`;

// The caches of the builds, by version, each with the number of its files.
const builds = (page) => page.evaluate(async () => {
  const scope = (await navigator.serviceWorker.getRegistration()).scope;
  const found = {};
  for (const name of await caches.keys()) {
    if (name.startsWith(`keilo ${scope} `)) found[name.slice(`keilo ${scope} `.length)] = (await (await caches.open(name)).keys()).length;
  }
  return found;
});

// Waits until no worker installs or waits and the active one is activated.
async function settled(page) {
  const state = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    const giveUp = Date.now() + 20000;
    while (registration.installing || registration.waiting || !registration.active || registration.active.state !== 'activated') {
      if (Date.now() > giveUp) {
        const locks = await navigator.locks.query();
        return `installing ${!!registration.installing}, waiting ${!!registration.waiting}, ` +
          `active ${registration.active && registration.active.state}; locks held ${locks.held.length}, ` +
          `waiting ${locks.pending.length}`;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return null;
  });
  if (state) fail(`the workers did not settle in 20 s: ${state}`);
}

// A new page of `context` with the table drawn; its errors go to `errors`.
async function visit(context, errors, what) {
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(`${what}: ${error.message}`));
  await page.goto(`${url}index.html`);
  await awaitCanvas(page, `the table of ${what}`, isTable, 10);
  return page;
}

// The first build installed in a fresh profile: its page, controlled, with
// the whole build cached.
async function installed(errors) {
  deployFirst();
  const context = await browser.newContext();
  await context.addInitScript(watchWorklet);
  const page = await visit(context, errors, 'the first visit');
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
  await settled(page);
  return { context, page, first: workerBuild(game).version };
}

// The end every update must reach: `version` active with all its files
// cached, the first build's cache gone once its pages are, and the game
// drawn offline with that build's page.
async function expectInstalled(context, page, version, mark) {
  await settled(page);
  await context.setOffline(true);
  await page.goto(`${url}index.html`);
  await awaitCanvas(page, 'the table offline', isTable, 10);
  const served = await page.evaluate(async () => (await fetch(location.href)).text());
  if (!served.includes(mark)) fail(`offline, the page is not that of the build marked ${mark}`);
  await context.setOffline(false);
  const giveUp = Date.now() + 10000;
  for (;;) {
    const found = await builds(page);
    if (found[version] === offlineFiles.length && Object.keys(found).length === 1) break;
    if (Date.now() > giveUp) fail(`the caches of the builds: ${JSON.stringify(found)}; expected ${version} with ${offlineFiles.length} files`);
    await page.waitForTimeout(100);
  }
}

// An update from `page`, waited for until the new worker is active.
async function update(page) {
  await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
  await settled(page);
}

// A navigation while the new build installs, its keilo.wasm held: the old
// worker answers it and tidies the caches meanwhile. A cache that cannot be
// any build's, planted before, shows when the tidying has passed.
async function navigateDuringInstall(navigate) {
  const errors = [];
  const { context, page } = await installed(errors);
  const second = deploy('the second build');
  const held = holdWasm();
  const updating = page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
  await held.asked;
  const stale = await page.evaluate(async () => {
    const name = `keilo ${(await navigator.serviceWorker.getRegistration()).scope} stale`;
    await caches.open(name);
    return name;
  });
  const others = await navigate(context, page, errors);
  await page.waitForFunction((name) => caches.has(name).then((has) => !has), stale, { timeout: 10000, polling: 50 });
  held.release();
  await updating;
  for (const other of others) await other.close();
  await expectInstalled(context, page, second, 'the second build');
  await context.close();
  return errors;
}

const cases = [
  ['a second tab opened while the new build installs', () => navigateDuringInstall(async (context, page, errors) =>
    [await visit(context, errors, 'the second tab')])],
  ['the page reloaded while the new build installs', () => navigateDuringInstall(async (context, page) => {
    await page.reload();
    await awaitCanvas(page, 'the table after the reload', isTable, 10);
    return [];
  })],
  ['three tabs opened while the new build installs', () => navigateDuringInstall(async (context, page, errors) =>
    Promise.all([1, 2, 3].map((n) => visit(context, errors, `tab ${n}`))))],

  // A third build deployed while the second installs: the second's files
  // no longer match its hashes, its install fails, and the third follows.
  ['a third build deployed while the second installs', async () => {
    const errors = [];
    const { context, page } = await installed(errors);
    deploy('the second build');
    const held = holdWasm();
    const updating = page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    await held.asked;
    const third = deploy('the third build');
    held.release();
    await updating;
    await settled(page);
    await update(page);
    await page.reload();
    await expectInstalled(context, page, third, 'the third build');
    await context.close();
    return errors;
  }],

  // A page's request while the first build's worker stops to hand over to
  // the second: the browser starts that worker again to answer it, and the
  // second must still take over once it is answered.
  ['a page asking for a file while the last worker stops for the new one', async () => {
    const errors = [];
    const { context, page } = await installed(errors);
    const session = await context.newCDPSession(page);
    let waiting = null;
    let asked = false;
    session.on('ServiceWorker.workerVersionUpdated', ({ versions }) => {
      for (const { versionId, status, runningStatus } of versions) {
        if (status === 'installed') waiting = versionId;
        if (waiting !== null && versionId !== waiting && runningStatus === 'stopping' && !asked) {
          asked = true;
          page.evaluate(() => { fetch('icon-192.png'); }).catch(() => {});
        }
      }
    });
    await session.send('ServiceWorker.enable');
    const second = deploy('the second build');
    await update(page);
    if (!asked) fail('the first build\'s worker was not seen stopping for the second build\'s');
    await expectInstalled(context, page, second, 'the second build');
    await context.close();
    return errors;
  }],

  // Storage for the first build and a half: the second build's install
  // makes its room by dropping the first build's copy.
  ['storage that holds one build', async () => {
    const errors = [];
    const { context, page } = await installed(errors);
    const { usage } = await page.evaluate(() => navigator.storage.estimate());
    const session = await context.newCDPSession(page);
    await session.send('Storage.overrideQuotaForOrigin', { origin: new URL(url).origin, quotaSize: Math.round(usage * 1.5) });
    const second = deploy('the second build');
    await update(page);
    await page.reload();
    await expectInstalled(context, page, second, 'the second build');
    await context.close();
    return errors;
  }],

  // A page record that does not read as one: the next build activates,
  // takes the pages over and the old cache goes all the same.
  ['a page record that cannot be read', async () => {
    const errors = [];
    const { context, page } = await installed(errors);
    await page.evaluate(async () => {
      const scope = (await navigator.serviceWorker.getRegistration()).scope;
      await (await caches.open(`keilo pages ${scope}`)).put(`${scope}.keilo-page/broken`, new Response('{"build":'));
    });
    const second = deploy('the second build');
    await update(page);
    await page.reload();
    await expectInstalled(context, page, second, 'the second build');
    await context.close();
    return errors;
  }],

  // A page whose build's copy has lost its keilo.wasm (storage cleared
  // under it): the server's copy serves while it is that build's; once the
  // server has the next build, the page does not run the next build's
  // keilo.wasm, and its one line says to reload.
  ...[['the server has the same build', false], ['the server has the next build', true]].map(([server, next]) => [
    `a page whose build's copy lacks its keilo.wasm, ${server}`, async () => {
      const errors = [];
      const { context, page, first } = await installed(errors);
      if (next) deploy('the second build');
      await page.evaluate(async (version) => {
        const scope = (await navigator.serviceWorker.getRegistration()).scope;
        await (await caches.open(`keilo ${scope} ${version}`)).delete(`${scope}keilo.wasm`);
      }, first);
      const loading = await context.newPage();
      if (!next) loading.on('pageerror', (error) => errors.push(`the page loaded after: ${error.message}`));
      await loading.goto(`${url}index.html`);
      await loading.waitForFunction(() => window.keiloStart.failure !== null || window.keiloFirstFrameMs !== undefined, null,
        { timeout: 10000 });
      const status = await loading.evaluate(() => document.getElementById('keilo-status').innerText);
      if (next && !/reload the page/.test(status)) fail(`the page of a build that is gone says ${JSON.stringify(status)}`);
      if (!next) await awaitCanvas(loading, 'the table of the page loaded after', isTable, 10);
      await context.close();
      return errors;
    }]),
];

// Pages that outlive their build: each plays the first build's worklet.
// And a page of a first visit, taken over by the worker, that asks for a
// file when the server cannot give it: the worker's copy of the same build
// stands in.
cases.push(
  ['a file the server cannot give to a page of a first visit', async () => {
    const errors = [];
    const { context, page } = await installed(errors);
    unavailable = /^\/keilo\/keilo\.js/;
    const status = await page.evaluate(async () => (await fetch('keilo.js')).status).finally(() => { unavailable = null; });
    if (status !== 200) fail(`the page of the first visit got ${status} for keilo.js, expected the worker's copy`);
    await context.close();
    return errors;
  }],
  ['tabs of a first visit after two updates', async () => {
    deployFirst();
    const errors = [];
    const context = await browser.newContext();
    await context.addInitScript(watchWorklet);
    const tabs = await Promise.all([1, 2, 3].map((n) => visit(context, errors, `tab ${n} of the first visit`)));
    for (const tab of tabs) await tab.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
    await settled(tabs[0]);
    deploy('the second build');
    await update(tabs[0]);
    deploy('the third build');
    await update(tabs[0]);
    for (const [i, tab] of tabs.entries()) {
      const build = await workletOf(tab);
      if (build !== 'the first build') fail(`tab ${i + 1} played the worklet of ${build}`);
    }
    await context.close();
    return errors;
  }],
  ['a page back from the back/forward cache', async () => {
    const errors = [];
    const { context, page } = await installed(errors);
    const second = deploy('the second build');
    await update(page);
    await page.goto(`${url.replace(/keilo\/$/, '')}elsewhere/`);
    const other = await visit(context, errors, 'another tab');
    const giveUp = Date.now() + 10000;
    while (JSON.stringify(Object.keys(await builds(other))) !== JSON.stringify([second])) {
      if (Date.now() > giveUp) fail('the first build\'s copy stayed while its page was in the back/forward cache, which the case needs gone');
      await other.waitForTimeout(100);
    }
    // A page restored from the cache does not load again.
    await page.goBack({ waitUntil: 'commit' });
    await page.waitForFunction(() => window.restored !== undefined && document.title === 'Keilo', null, { timeout: 10000 });
    if (!await page.evaluate(() => window.restored)) fail('the page was not restored from the back/forward cache');
    const build = await workletOf(page);
    if (build !== 'the first build') fail(`the page back from the cache played the worklet of ${build}`);
    await context.close();
    return errors;
  }],
);

const results = [];
await runChecks(async () => {
  for (const [name, run] of cases) {
    console.log(`${name} ...`);
    try {
      const errors = await run();
      if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);
      results.push(`ok: ${name}`);
    } catch (error) {
      throw new Error(`${name}: ${error.message}`);
    }
  }
  return `updates: all cases passed\n${results.join('\n')}`;
}, async () => {
  await browser.close();
  server.close();
  server.closeAllConnections();
  fs.rmSync(root, { recursive: true, force: true });
});
