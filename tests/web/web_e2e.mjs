// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build with a keyboard and no touch: the table on the canvas
// and its scaling, no key pad until a touch, keys that stay in the page, the
// menu over the table and back, a deal whose dice are the generator's for
// the page's time of day, the end of the program, and a page that cannot
// start saying why. The sound plays into a PipeWire server the test starts
// (Firefox starts no sound without a server).
// Usage: node web_e2e.mjs WEB_BUILD_DIR [chromium|firefox|webkit]
// Exits 77 (skipped) where the browser, its npm package, PipeWire or the
// build is missing, except under CI, where that is a failure.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { awaitCanvas as awaitCanvasOf, canvasPixels as canvasPixelsOf, countRgb, diceFaces, diceLanded, digest,
  expectDealt, expectRgb, fail, feltCleared, isMenu, isTable, losingDeal, openBrowser, rgbAt, runChecks, seededDeals, skip }
  from './browser.mjs';
import { has, lacks, launchEngine } from './engines.mjs';
import { CUE_BET, CUE_DIE, awaitNoteEnded, expectNote, heardNotes, listenToSound } from './sound.mjs';
import { soundServerMissing, startSoundServer } from './sound-server.mjs';

if (soundServerMissing('pipewire')) skip(`pipewire: ${soundServerMissing('pipewire')}`);
const soundServer = await startSoundServer('pipewire');
const { buildDir, engine, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm'],
  { runtimeDir: soundServer.runtimeDir });
const notes = [];
const { timeOfDay } = losingDeal();

const server = await serveDirectory(buildDir);
const errors = [];
await runChecks(async () => {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1100 } });
  page.on('pageerror', (error) => errors.push(error.message));
  // The page's timers, counted: a game waiting for a key with nothing due
  // sets none and has none running.
  if (!has(engine, 'initScripts')) notes.push(lacks(engine, 'initScripts', 'the timers set before the page had loaded'));
  await page.addInitScript(() => {
    // Each running timer's delay and when it was set.
    const running = new Map();
    let started = 0;
    const setTimer = window.setTimeout.bind(window);
    const clearTimer = window.clearTimeout.bind(window);
    window.setTimeout = (callback, ms, ...rest) => {
      ++started;
      const id = setTimer(() => {
        running.delete(id);
        callback(...rest);
      }, ms);
      running.set(id, { ms, at: performance.now() });
      return id;
    };
    window.clearTimeout = (id) => {
      running.delete(id);
      clearTimer(id);
    };
    window.pageTimers = () => ({
      running: running.size,
      started,
      delays: [...running.values()].map(({ ms, at }) => `${ms} ms set ${Math.round(performance.now() - at)} ms ago`),
    });
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?timeOfDay=${timeOfDay}`);
  const canvasPixels = () => canvasPixelsOf(page);
  const awaitCanvas = (what, ready, seconds) => awaitCanvasOf(page, what, ready, seconds);

  const table = await awaitCanvas('the table', isTable);
  expectRgb(table, 'felt frame, corner', 3, 3, 'ffffff');
  expectRgb(table, 'felt frame, top', 300, 3, 'ffffff');
  expectRgb(table, 'felt frame, left', 3, 120, 'ffffff');
  expectRgb(table, 'felt', 619, 239, '00aa00');
  expectRgb(table, 'status panel', 100, 440, '000000');
  // Without touch there is no key pad. The canvas is scaled crisply at the
  // largest whole-number scale that fits over the status line, else
  // smoothly into the largest 4:3 box.
  const padShown = await page.evaluate(() => document.getElementById('keilo-pad').getClientRects().length > 0);
  if (padShown) fail('the key pad shows on a page without touch');
  for (const [width, height, want] of [[1400, 1100, '1280x960 pixelated'], [1000, 700, '640x480 pixelated'],
    [500, 400, '500x375 auto']]) {
    await page.setViewportSize({ width, height });
    const got = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const canvas = document.getElementById('keilo-screen');
      const box = canvas.getBoundingClientRect();
      resolve(`${box.width}x${box.height} ${getComputedStyle(canvas).imageRendering}`);
    })));
    if (got !== want) fail(`the canvas in a ${width}x${height} page is ${got}, expected ${want}`);
  }
  // The first touch on a screen of a fine pointer brings the pad, and the
  // picture makes room for it.
  const withPad = await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('keilo-screen');
    canvas.dispatchEvent(new PointerEvent('pointerdown', { pointerType: 'touch', bubbles: true }));
    requestAnimationFrame(() => requestAnimationFrame(() => resolve({
      pad: document.getElementById('keilo-pad').getClientRects().length > 0,
      canvas: canvas.getBoundingClientRect().width,
    })));
  }));
  if (!withPad.pad || !(withPad.canvas < 500)) fail(`after a touch the pad shows (${withPad.pad}) beside a picture ${withPad.canvas} px wide`);
  const firstFrame = await page.evaluate(() => window.keiloFirstFrameMs);
  if (!(firstFrame > 0)) fail(`window.keiloFirstFrameMs is ${firstFrame} after the first frame`);

  // Keys the game reads keep their default (scrolling, focus, reloading)
  // from the page; the browser's own shortcuts and F11 keep theirs.
  const prevented = (init) => page.evaluate((eventInit) => {
    const event = new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, eventInit));
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  }, init);
  for (const key of ['ArrowDown', 'PageDown', 'Tab', 'Backspace', 'F5', 'End']) {
    if (!await prevented({ key })) fail(`${key} was left to the browser during the game`);
  }
  for (const init of [{ key: 'F11' }, { key: 'r', ctrlKey: true }, { key: 'l', metaKey: true }]) {
    if (await prevented(init)) fail(`${JSON.stringify(init)} was taken from the browser`);
  }
  // Alt+Enter switches the full screen once however long it is held: the
  // key's repeats switch nothing.
  if (!has(engine, 'keyRepeat')) notes.push(lacks(engine, 'keyRepeat', 'Alt+Enter held'));
  await page.evaluate(() => {
    window.fullScreenSwitches = 0;
    document.documentElement.requestFullscreen = () => {
      window.fullScreenSwitches += 1;
      return Promise.resolve();
    };
  });
  await page.keyboard.down('Alt');
  for (let i = 0; i < 21; ++i) await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await page.keyboard.up('Alt');
  const switches = await page.evaluate(() => window.fullScreenSwitches);
  if (switches !== 1) fail(`Alt+Enter held for 20 repeats switched the full screen ${switches} times, expected once`);
  await page.waitForTimeout(200);
  if (digest(await canvasPixels()) !== digest(table)) fail('keys the table ignores changed the picture');

  // P (typed text, in either case) steps the bet 1, 2, .., 5 and round to
  // 1 again.
  const betFigure = (p) => digest(Buffer.concat(Array.from({ length: 16 }, (_, y) => {
    const i = ((400 + y) * 640 + 96) * 4;
    return p.subarray(i, i + 16 * 4);
  })));
  await listenToSound(page);
  await page.keyboard.press('p');
  await awaitCanvas('the bet raised to 2', (p) => betFigure(p) !== betFigure(table));
  // The cue, then half a second more for any note that should not come.
  await awaitNoteEnded(page);
  await page.waitForTimeout(500);
  const afterBet = await heardNotes(page);
  if (afterBet.notes.length !== 1) fail(`${afterBet.notes.length} notes heard after P, expected the bet cue`);
  expectNote(afterBet.rate, afterBet.notes[0], CUE_BET, 'the first P');
  for (const key of ['P', 'p', 'P', 'p']) await page.keyboard.press(key);
  await awaitCanvas('the bet back at 1', (p) => digest(p) === digest(table));

  // The menu opens over the table with its yellow band and closes back to
  // exactly the same picture.
  await page.keyboard.press('Escape');
  const menu = await awaitCanvas('the menu', isMenu);
  for (const [x, y] of [[150, 100], [155, 250], [445, 250], [300, 395], [450, 400]]) {
    expectRgb(menu, 'the menu band', x, y, 'ffff55');
  }
  for (const [x, y] of [[156, 250], [300, 106], [444, 394]]) expectRgb(menu, 'inside the menu', x, y, '000000');
  await page.keyboard.press('Escape');
  await awaitCanvas('the table after the menu', (p) => digest(p) === digest(table));

  // The sound output pauses after a second of silence.
  await page.waitForFunction(() => window.soundPauses.length > 0, null, { timeout: 5000 });
  // Then the game waits for a key with nothing due: no timer runs, and in a
  // second of waiting the page starts none and presents nothing.
  const waiting = await page.evaluate(() => ({ timers: window.pageTimers(), frames: window.keiloFrames }));
  if (waiting.timers.running !== 0) {
    fail(`${waiting.timers.running} timers run while the game waits for a key: ${waiting.timers.delays.join(', ')}`);
  }
  await page.waitForTimeout(1000);
  const waited = await page.evaluate(() => ({ timers: window.pageTimers(), frames: window.keiloFrames }));
  if (waited.timers.started !== waiting.timers.started || waited.frames !== waiting.frames) {
    fail(`a second of waiting for a key started ${waited.timers.started - waiting.timers.started} timers and ` +
      `presented ${waited.frames - waiting.frames} frames`);
  }

  // SPACE deals: three dice land in their slots, white squares with 16
  // black pixels per pip, the faces the generator gives for the time of day.
  await page.keyboard.press('Space');
  const dealt = await awaitCanvas('three landed dice', diceLanded, 10);
  const faces = diceFaces(dealt);
  expectDealt(faces, await seededDeals(page, timeOfDay), `dice at time of day ${timeOfDay} ms`);
  for (const x of [190, 290, 390]) expectRgb(dealt, 'felt above a landed die', x + 15, 60, '00aa00');
  // The turn is judged once the third die has landed: the message line
  // under the felt changes, and the next key clears the table.
  const messageLine = (p) => digest(p.subarray(250 * 640 * 4, 276 * 640 * 4));
  await awaitCanvas('the judgement of the deal', (p) => messageLine(p) !== messageLine(table));
  // Four more bet cues, then a die cue after each die: the first die cue has
  // set the paused sound going again.
  const heard = await heardNotes(page);
  const pauses = await page.evaluate(() => window.soundPauses.join(''));
  if (!pauses.startsWith('10')) fail(`the sound paused and ran as ${pauses}, expected a pause (1) and a run (0)`);
  [CUE_BET, CUE_BET, CUE_BET, CUE_BET, CUE_BET, CUE_DIE, CUE_DIE, CUE_DIE].forEach((cue, i) =>
    expectNote(heard.rate, heard.notes[i], cue, `note ${i + 1} of the bets and the deal`));
  await page.keyboard.press('Enter');
  await awaitCanvas('the table cleared for the next deal', feltCleared);

  // The menu's exit item (Up wraps round to it) leads to the exit text on
  // the canvas; a key then ends the program and the page says so.
  await page.keyboard.press('Escape');
  await awaitCanvas('the menu before leaving', isMenu);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  const exitScreen = await awaitCanvas('the exit text screen',
    (p) => rgbAt(p, 300, 120) === '000000' && countRgb(p, 0, 0, 280, 24, 'aaaaaa') > 0);
  if (countRgb(exitScreen, 0, 0, 640, 480, '00aa00') !== 0) fail('felt left on the exit screen');
  // After its three seconds the exit screen waits for a key with no timer
  // running, and the key ends the program at once.
  await page.waitForFunction(() => window.pageTimers().running === 0, null, { timeout: 10000 }).catch(async (error) => {
    const timers = await page.evaluate(() => window.pageTimers().delays);
    fail(`the exit screen's timers did not end in 10 s (${error.message}): ${timers.join(', ')}`);
  });
  if (await page.evaluate(() => window.keiloEnded) !== undefined) fail('the program ended before the exit screen took a key');
  const keyAt = Date.now();
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.keiloEnded !== undefined, null, { timeout: 5000 })
    .catch(() => fail('the exit screen did not end on a key'));
  const endMs = Date.now() - keyAt;
  if (endMs > 500) fail(`the program ended ${endMs} ms after the key on the exit screen`);
  const ended = await page.evaluate(() => ({
    status: window.keiloEnded,
    line: document.getElementById('keilo-status').textContent,
  }));
  if (ended.status !== 0) fail(`the program ended with status ${ended.status}, expected 0`);
  if (!ended.line.includes('Ohjelma on päättynyt.') || !ended.line.includes('The program has ended.')) {
    fail(`the line under the canvas reads "${ended.line}"`);
  }
  if (digest(await canvasPixels()) !== digest(exitScreen)) fail('the canvas lost the exit screen at the end');
  if (await prevented({ key: 'ArrowDown' })) fail('keys are still taken from the browser after the end');
  if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);

  // A page that cannot start says in one line what failed and what to do,
  // whichever file is missing or broken, and opened from a file.
  const served = `http://127.0.0.1:${server.address().port}/index.html`;
  const halfOf = (file) => fs.readFileSync(path.join(buildDir, file)).subarray(0, fs.statSync(path.join(buildDir, file)).size >> 1);
  const startFailures = [
    // what, the address, the file and what the server gives for it, what the line says
    ['keilo.js missing', served, 'keilo.js', { status: 404 }, ['keilo.js', 'reload the page']],
    ['keilo.js cut short', served, 'keilo.js', { body: halfOf('keilo.js') }, ['SyntaxError', 'reload the page']],
    ['keilo.wasm missing', served, 'keilo.wasm', { status: 404 }, ['keilo.wasm', 'reload the page']],
    ['keilo.wasm cut short', served, 'keilo.wasm', { body: halfOf('keilo.wasm'), contentType: 'application/wasm' },
      ['CompileError', 'reload the page']],
    ['the page opened from a file', pathToFileURL(path.join(buildDir, 'index.html')).href, null, null, ['make serve']],
  ];
  if (!has(engine, 'interception')) notes.push(lacks(engine, 'interception', 'a missing or broken keilo.js or keilo.wasm'));
  for (const [what, address, file, answer, says] of startFailures) {
    if (file && !has(engine, 'interception')) continue;
    const failing = await browser.newPage();
    if (file) await failing.route(`**/${file}`, (route) => route.fulfill(answer));
    await failing.goto(address);
    let line = '';
    const lineBy = Date.now() + 5000;
    while (!says.every((part) => line.includes(part)) && Date.now() < lineBy) {
      await failing.waitForTimeout(100);
      line = await failing.evaluate(() => document.getElementById('keilo-status').textContent);
    }
    if (!says.every((part) => line.includes(part)) || line.includes('\n')) {
      fail(`${what}: the line under the picture reads "${line}", expected one line with ${says.join(' and ')}`);
    }
    await failing.close();
  }

  // Where a file URL counts as secure and may load the program (Firefox with
  // its file-origin preference relaxed), the game plays from the file and
  // registers no service worker, which only http(s) may.
  if (engine === 'firefox') {
    const relaxed = await launchEngine(engine, { firefoxPrefs: { 'security.fileuri.strict_origin_policy': false } });
    try {
      const filePage = await relaxed.newPage({ viewport: { width: 1400, height: 1100 } });
      const warnings = [];
      filePage.on('console', (message) => warnings.push(message.text()));
      filePage.on('pageerror', (error) => warnings.push(error.message));
      await filePage.addInitScript(() => {
        window.workersRegistered = [];
        const container = navigator.serviceWorker;
        if (container) container.register = (url) => window.workersRegistered.push(String(url)) && new Promise(() => {});
      });
      await filePage.goto(pathToFileURL(path.join(buildDir, 'index.html')).href);
      await awaitCanvasOf(filePage, 'the table played from a file', isTable, 10);
      await filePage.waitForTimeout(500);
      const registered = await filePage.evaluate(() => window.workersRegistered);
      if (registered.length > 0 || warnings.length > 0) {
        fail(`from a file the page registered ${JSON.stringify(registered)} and warned ${JSON.stringify(warnings)}`);
      }
    } finally {
      await relaxed.close();
    }
  } else {
    notes.push(`${engine}: no file URL loads the program: the service worker's scheme there is left to firefox`);
  }
  return [...notes, `web (${engine}): all checks passed (dice ${faces.join(', ')} at ${timeOfDay} ms, ` +
    `first frame at ${firstFrame.toFixed(1)} ms)`].join('\n');
}, async () => {
  await browser.close();
  server.close();
  await soundServer.stop();
});
