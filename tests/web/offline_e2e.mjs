// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build installed and offline, served from a sub-path of the
// host as any static host might: the manifest and its icons, the game
// installable, the service worker taking control on the first visit with
// every file the page loaded in its cache, the table drawn with the server
// gone, a new build installed while a page of the last one is still
// loading (that page runs the last build's files whole, the next load the
// new build's, and the last build's cache goes with its last page), and a
// host halfway through an update leaving the last build.
// Usage: node offline_e2e.mjs WEB_BUILD_DIR [chromium|firefox|webkit]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { awaitCanvas, fail, isTable, openBrowser, runChecks, workerBuild } from './browser.mjs';
import { has, lacks } from './engines.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { buildDir, engine, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm', 'sw.js']);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'keilo-offline-'));
const game = path.join(root, 'games', 'keilo');
fs.mkdirSync(game, { recursive: true });
for (const file of fs.readdirSync(buildDir)) {
  if (/\.(html|js|wasm|webmanifest|png)$/.test(file)) fs.copyFileSync(path.join(buildDir, file), path.join(game, file));
}
// The files the worker keeps, as the build listed them.
const workerFiles = () => workerBuild(game);
const { files: offlineFiles } = workerFiles();

// A new build of the game: `change` edits the served copy, and the worker is
// written for it as the build writes it.
function newBuild(change) {
  change();
  execFileSync(process.execPath, [path.join(here, '../../platform/host/web/service-worker-writer.mjs'),
    path.join(here, '../../platform/host/web/service-worker.js'), path.join(game, 'sw.js'), ...offlineFiles.map((f) => f.path)]);
  return workerFiles().version;
}
const markBuild = (file, mark) => fs.appendFileSync(path.join(game, file), file.endsWith('.html') ? `<!-- ${mark} -->\n` : `\n// ${mark}\n`);
// A WebAssembly custom section: the same program, another file.
const markWasm = (mark) => {
  const name = Buffer.from('keilo-build');
  const body = Buffer.concat([Buffer.from([name.length]), name, Buffer.from(mark)]);
  fs.appendFileSync(path.join(game, 'keilo.wasm'), Buffer.concat([Buffer.from([0, body.length]), body]));
};
// Holds the page's fetch of keilo.wasm until the test lets it go, and keeps
// the size of what came.
const holdWasm = () => {
  const fetchFile = window.fetch;
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  window.keiloReleaseWasm = release;
  window.fetch = function (resource, ...rest) {
    if (!String(resource).endsWith('keilo.wasm')) return fetchFile.call(this, resource, ...rest);
    window.keiloWasmAsked = true;
    return held.then(() => fetchFile.call(this, resource, ...rest)).then(async (response) => {
      window.keiloWasmBytes = (await response.clone().arrayBuffer()).byteLength;
      return response;
    });
  };
};
const wasmBytes = () => fs.statSync(path.join(game, 'keilo.wasm')).size;

let server = await serveDirectory(root);
const port = server.address().port;
const stopServer = () => new Promise((resolve) => {
  server.close(resolve);
  server.closeAllConnections();
});
const url = `http://127.0.0.1:${port}/games/keilo/`;

const errors = [];
const notes = [];
await runChecks(async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${url}index.html`);
  await awaitCanvas(page, 'the table on the first visit', isTable);

  // The manifest: the name, a window of the game's own, black, and each
  // icon a PNG of its size; the maskable ones opaque to their corners, as
  // the launcher cuts their shape out of the whole square.
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    const response = await fetch(link.href);
    const json = await response.json();
    const icons = [];
    for (const icon of json.icons) {
      const iconUrl = new URL(icon.src, link.href);
      const image = await (await fetch(iconUrl)).blob().then(createImageBitmap);
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, image.width, image.height).data;
      const colours = new Set();
      for (let i = 0; i < data.length; i += 4 * 97) colours.add(data.slice(i, i + 4).join());
      icons.push({ ...icon, width: image.width, height: image.height, colours: colours.size,
        cornerAlpha: data[3], sameOrigin: iconUrl.origin === location.origin });
    }
    return { type: response.headers.get('content-type'), json, icons };
  });
  const { json } = manifest;
  if (manifest.type !== 'application/manifest+json') fail(`the manifest is served as ${manifest.type}`);
  for (const [field, want] of [['name', 'Keilo'], ['short_name', 'Keilo'], ['background_color', '#000000'],
    ['theme_color', '#000000']]) {
    if (json[field] !== want) fail(`the manifest's ${field} is ${JSON.stringify(json[field])}, expected ${want}`);
  }
  if (!['standalone', 'fullscreen'].includes(json.display)) fail(`the manifest's display is ${json.display}`);
  for (const size of [192, 512]) {
    for (const purpose of ['any', 'maskable']) {
      const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}` && i.purpose === purpose);
      if (!icon) fail(`no ${purpose} icon of ${size} px in the manifest`);
      if (icon.width !== size || icon.height !== size || icon.type !== 'image/png') {
        fail(`the ${purpose} icon ${icon.src} is a ${icon.type} of ${icon.width}x${icon.height}, expected ${size} px`);
      }
      if (icon.colours < 2) fail(`the ${purpose} icon ${icon.src} is blank`);
      if (purpose === 'maskable' && icon.cornerAlpha !== 255) fail(`the maskable icon ${icon.src} is not opaque to its corners`);
    }
  }

  // The worker takes control on the first visit and has cached every file
  // the page has loaded.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
  // Chromium finds the game installable, but that the test's profile is
  // incognito.
  if (engine === 'chromium') {
    const { installabilityErrors } = await (await context.newCDPSession(page)).send('Page.getInstallabilityErrors');
    const notInstallable = installabilityErrors.map((error) => error.errorId).filter((id) => id !== 'in-incognito');
    if (notInstallable.length > 0) fail(`not installable: ${notInstallable.join(', ')}`);
  } else {
    notes.push(`${engine}: its protocol tells nothing of installability: left to chromium`);
  }
  // Without the browser's own offline mode, the server gone is the page's
  // offline.
  const setOffline = async (offline) => {
    if (has(engine, 'offline')) await context.setOffline(offline);
  };
  if (!has(engine, 'offline')) notes.push(lacks(engine, 'offline', 'the browser\'s offline mode beside the server gone'));
  // The caches of the builds, by name, with what each holds.
  const cached = () => page.evaluate(async () => {
    const names = (await caches.keys()).filter((name) => !name.startsWith('keilo pages '));
    const entries = {};
    for (const name of names) entries[name] = (await (await caches.open(name)).keys()).map((r) => r.url);
    return entries;
  });
  const firstCaches = await cached();
  const firstNames = Object.keys(firstCaches);
  if (firstNames.length !== 1) fail(`${firstNames.length} caches after the first visit: ${firstNames.join(', ')}`);
  const loaded = await page.evaluate(() => [location.href.split('?')[0],
    ...performance.getEntriesByType('resource').map((entry) => entry.name)]
    .filter((entry) => !entry.endsWith('/sw.js')));
  const missing = loaded.filter((file) => !firstCaches[firstNames[0]].includes(file) && !file.endsWith('/'));
  if (missing.length > 0) fail(`loaded but not cached for playing offline: ${missing.join(', ')}`);

  // With the server gone and the browser offline, a reload (and the
  // folder's own address, where the manifest starts the game) draws the
  // table.
  await stopServer();
  await setOffline(true);
  for (const address of [`${url}index.html`, url]) {
    await page.goto(address);
    await awaitCanvas(page, `the table at ${address} offline`, isTable, 10);
  }

  // A new build while a page of the first is still loading: it has the
  // first build's index.html and keilo.js when another tab installs the
  // second build, whose keilo.wasm differs. The loading page gets the first
  // build's keilo.wasm all the same and plays; the next load is the second
  // build, and the first build's cache goes once its last page has.
  const firstWasmBytes = wasmBytes();
  const secondVersion = newBuild(() => {
    markBuild('index.html', 'the second build');
    markWasm('the second build');
  });
  server = await serveDirectory(root, port);
  await setOffline(false);
  // The page held loading needs a script before the page's own.
  const loading = has(engine, 'initScripts') ? await context.newPage() : null;
  if (loading) {
    loading.on('pageerror', (error) => errors.push(`the page loading during the update: ${error.message}`));
    await loading.addInitScript(holdWasm);
    await loading.goto(`${url}index.html`);
    await loading.waitForFunction(() => window.keiloWasmAsked === true, null, { timeout: 10000 });
  } else {
    notes.push(lacks(engine, 'initScripts', 'a page loading while the next build installs'));
  }
  await page.goto(`${url}index.html`);
  await page.evaluate(async (version) => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    while (registration.installing || registration.waiting || registration.active.state !== 'activated' ||
      !(await caches.has(`keilo ${registration.scope} ${version}`))) await new Promise((resolve) => setTimeout(resolve, 50));
  }, secondVersion);
  if (loading) {
    await loading.evaluate(() => window.keiloReleaseWasm());
    await awaitCanvas(loading, 'the table of the page that loaded during the update', isTable, 10);
    const loadedWasm = await loading.evaluate(() => window.keiloWasmBytes);
    if (loadedWasm !== firstWasmBytes) {
      fail(`the page that loaded during the update got a keilo.wasm of ${loadedWasm} bytes, ` +
        `expected the first build's ${firstWasmBytes} (the second build's is ${wasmBytes()})`);
    }
    await loading.close();
  }
  await page.goto(`${url}index.html`);
  await awaitCanvas(page, 'the table of the second build', isTable, 10);
  const nextWasm = await page.evaluate(async () => (await (await fetch('keilo.wasm')).arrayBuffer()).byteLength);
  if (nextWasm !== wasmBytes()) fail(`the next load got a keilo.wasm of ${nextWasm} bytes, expected ${wasmBytes()}`);
  const replaced = async (version) => {
    const giveUp = Date.now() + 10000;
    for (;;) {
      const names = Object.keys(await cached());
      if (names.length === 1 && names[0].endsWith(` ${version}`)) return;
      if (Date.now() > giveUp) fail(`the caches after a new build: ${names.join(', ')}; expected only ${version}`);
      await page.waitForTimeout(100);
    }
  };
  await replaced(secondVersion);
  await stopServer();
  await setOffline(true);
  await page.goto(`${url}index.html`);
  await awaitCanvas(page, 'the table of the second build offline', isTable, 10);
  const servedPage = await page.evaluate(async () => (await fetch(location.href)).text());
  if (!servedPage.includes('the second build')) fail('offline, the page is not the second build\'s');

  // A host halfway through an update: the new worker's keilo.js is not yet
  // there. Its install fails and the second build stays, whole.
  const keiloJs = path.join(game, 'keilo.js');
  const secondKeiloJs = fs.readFileSync(keiloJs);
  newBuild(() => markBuild('keilo.js', 'the third build'));
  fs.writeFileSync(keiloJs, secondKeiloJs);
  server = await serveDirectory(root, port);
  await setOffline(false);
  await page.goto(`${url}index.html`);
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    while (registration.installing) await new Promise((resolve) => setTimeout(resolve, 50));
  });
  await replaced(secondVersion);
  await stopServer();
  await setOffline(true);
  await page.goto(`${url}index.html`);
  await awaitCanvas(page, 'the table of the second build after a failed update', isTable, 10);
  if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);
  await context.close();
  return `${notes.map((note) => `${note}\n`).join('')}offline (${engine}): all checks passed (${offlineFiles.length} files cached, served from /games/keilo/)`;
}, async () => {
  await browser.close();
  if (server.listening) await stopServer();
  fs.rmSync(root, { recursive: true, force: true });
});
