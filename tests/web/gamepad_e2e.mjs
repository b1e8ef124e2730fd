// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build played with a game controller, with a scripted
// navigator.getGamepads(): no polling without a pad, the key
// pad's labels while one is connected, each button typing its key through
// the page's key buffer, a held button repeating, the keyboard beside the
// pad, a deal, the menu and the end of the program.
// Usage: node gamepad_e2e.mjs WEB_BUILD_DIR [chromium|firefox|webkit]
// Exits 77 (skipped) where the browser, its npm package or the build is
// missing, except under CI, where that is a failure.
import { has, lacks } from './engines.mjs';
import { awaitCanvas, diceFaces, diceLanded, digest, expectDealt, fail, isMenu, isTable, losingDeal, openBrowser,
  recordKeys, runChecks, seededDeals } from './browser.mjs';

const { buildDir, engine, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm']);
const { timeOfDay } = losingDeal();
const server = await serveDirectory(buildDir);
const url = `http://127.0.0.1:${server.address().port}/index.html?timeOfDay=${timeOfDay}`;

// The standard layout's buttons.
const A = 0;
const X = 2;
const BACK = 8;
const START = 9;
const DPAD_UP = 12;
// The key pad's buttons and the pad's button each must show.
const LABELS = {
  'JAKO (SPACE)': 'A', 'PANOS (P)': 'X', 'TUPLAUS (T)': 'Y', 'VOITON MAKSU (V)': 'B', 'PIENI (E)': 'LB',
  'SUURI (S)': 'RB', 'VALIKKO (ESC)': 'Start', 'ENTER': 'Back', 'YLÖS': 'D-pad', 'ALAS': 'D-pad',
  'VASEMMALLE': 'D-pad', 'OIKEALLE': 'D-pad',
};
// PadRepeat's rate in the browser, which tells no keyboard's.
const REPEAT_DELAY_MS = 500;
const REPEAT_INTERVAL_MS = 1000 / 30;

// One scripted pad in the standard layout, off until connected (or from
// the start), a button of it left out (null) where `missing` says.
function scriptPad(options) {
  const { connected = false, missing = -1 } = options || {};
  const pad = {
    id: 'Scripted pad', index: 0, connected, mapping: 'standard', timestamp: 0,
    axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, (_, i) => (i === missing ? null
      : { pressed: false, touched: false, value: 0 })),
  };
  window.padReads = 0;
  // Every read while connected: its time and the buttons down then.
  window.padLog = [];
  // Resolved at the next read, once the page has handed what it read on.
  const waiters = [];
  window.nextPadRead = () => new Promise((resolve, reject) => {
    const late = setTimeout(() => reject(new Error('the page read no pad in 10 s')), 10000);
    waiters.push(() => {
      clearTimeout(late);
      resolve();
    });
  });
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true,
    value: () => {
      window.padReads += 1;
      if (pad.connected) window.padLog.push([performance.now(), pad.buttons.map((b) => !!b && b.pressed)]);
      for (const resolve of waiters.splice(0)) resolve();
      return pad.connected ? [pad] : [null];
    },
  });
  window.setPadButton = (index, down) => {
    pad.buttons[index] = { pressed: down, touched: down, value: down ? 1 : 0 };
    pad.timestamp = performance.now();
  };
  window.connectPad = (connected) => {
    pad.connected = connected;
    window.dispatchEvent(new Event(connected ? 'gamepadconnected' : 'gamepaddisconnected'));
  };
}

const errors = [];
await runChecks(async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(scriptPad);
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  const table = await awaitCanvas(page, 'the table', isTable);
  // The start picture shows the table before the program runs and binds
  // the pad's buttons, which reads the pads once a button.
  await page.waitForFunction(() => window.keiloFirstFrameMs !== undefined);
  await recordKeys(page);
  const taken = () => page.evaluate(() => window.keysTaken.splice(0));
  const reads = () => page.evaluate(() => window.padReads);
  const padShown = () => page.evaluate(() => getComputedStyle(document.getElementById('keilo-pad')).display !== 'none');
  // A button pressed until the page has read it down, then let go until
  // the page has read it up: the page reads the pad once an animation frame,
  // which a loaded machine may leave far apart.
  const tap = (index) => page.evaluate(async (i) => {
    window.setPadButton(i, true);
    await window.nextPadRead();
    window.setPadButton(i, false);
    await window.nextPadRead();
  }, index);

  // Without a pad the page reads none and shows no key pad.
  const before = await reads();
  await page.waitForTimeout(1000);
  if (await reads() !== before) fail(`the page read the pads ${(await reads()) - before} times in a second without one`);
  if (await padShown()) fail('the key pad shows without a pad on a screen without touch');

  // Connected, the pad is read and the key pad shows its buttons.
  await page.evaluate(() => window.connectPad(true));
  // A browser's first frames may come slowly (WebKit compiling its shaders
  // afresh): five frames' reads, however long they take.
  await page.waitForFunction((count) => window.padReads >= count, before + 5, { timeout: 10000 })
    .catch(() => fail('the page does not read a connected pad on its animation frames'));
  if (!await padShown()) fail('the key pad does not show while a pad is connected');
  const labels = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#keilo-pad button')].map(
    (b) => [b.getAttribute('aria-label').replace(/, .*$/, ''), b.querySelector('.keilo-pad-label')?.textContent])));
  for (const [name, label] of Object.entries(LABELS)) {
    if (labels[name] !== label) fail(`the key pad's ${name} shows the pad's ${labels[name]}, expected ${label}`);
  }

  // X types P; held, it types it again after the delay and then at the
  // interval; the keyboard types beside it.
  await tap(X);
  await awaitCanvas(page, 'the bet raised by X', (p) => digest(p) !== digest(table));
  if ((await taken()).join() !== 'P') fail('X did not type one P');
  // The page sees the press and the release at its reads: X types its P at
  // the first read that finds it down and the repeats that have fallen due
  // by the last, give or take the millisecond between a read and the
  // program's clock.
  const readsWhileHeld = await page.evaluate(async ([x, ms]) => {
    window.padLog = [];
    window.setPadButton(x, true);
    await new Promise((resolve) => setTimeout(resolve, ms));
    window.setPadButton(x, false);
    await window.nextPadRead();
    return window.padLog.filter(([, down]) => down[x]).map(([at]) => at);
  }, [X, REPEAT_DELAY_MS + 3.5 * REPEAT_INTERVAL_MS]);
  // The keyboard's p comes after the pad's keys in the page's buffer: once
  // the program has taken it, it has taken them all.
  await page.keyboard.press('p');
  await page.waitForFunction(() => window.keysTaken.includes('p'), null, { timeout: 10000 })
    .catch(() => fail('the program did not take the keyboard\'s p'));
  const held = await taken();
  const heldMs = readsWhileHeld.length ? readsWhileHeld[readsWhileHeld.length - 1] - readsWhileHeld[0] : 0;
  const typedIn = (ms) => 1 + (ms < REPEAT_DELAY_MS ? 0 : 1 + Math.floor((ms - REPEAT_DELAY_MS) / REPEAT_INTERVAL_MS));
  const fromPad = held.filter((key) => key === 'P').length;
  if (readsWhileHeld.length === 0 || fromPad < typedIn(heldMs - 1) || fromPad > typedIn(heldMs + 1)) {
    fail(`X read down ${readsWhileHeld.length} times over ${heldMs.toFixed(1)} ms typed ${fromPad} P, ` +
      `expected ${typedIn(heldMs)}`);
  }
  if (held[held.length - 1] !== 'p') fail(`the keyboard's p did not follow the pad's keys: ${JSON.stringify(held)}`);
  // The bet steps round 1 to 5: X, the held X's and the keyboard's p have
  // stepped it 2 + fromPad times.
  for (let i = 0; i < (5 - ((2 + fromPad) % 5)) % 5; ++i) await tap(X);
  await awaitCanvas(page, 'the bet back at 1', (p) => digest(p) === digest(table));

  // Disconnected, the pad is read no more and the key pad hides again (at
  // the read that finds it gone).
  await page.evaluate(() => window.connectPad(false));
  await page.waitForFunction(() => getComputedStyle(document.getElementById('keilo-pad')).display === 'none', null,
    { timeout: 10000 }).catch(() => {});
  const gone = await reads();
  await page.waitForTimeout(500);
  if (await reads() !== gone) fail('the page goes on reading pads after the last was disconnected');
  if (await padShown()) fail('the key pad still shows after the pad was disconnected');
  await page.evaluate(() => window.connectPad(true));
  await taken();

  // A deals the generator's dice; Start opens the menu, the d-pad goes to
  // its exit (up wraps round), Back chooses it and A ends the program.
  await tap(A);
  const dealt = await awaitCanvas(page, 'three dice dealt by A', diceLanded, 10)
    .catch((error) => taken().then((keys) => fail(`${error.message} (keys taken: ${JSON.stringify(keys)})`)));
  const faces = diceFaces(dealt);
  expectDealt(faces, await seededDeals(page, timeOfDay), 'dice dealt by A');
  await tap(A);
  await page.waitForTimeout(500);
  await tap(START);
  await awaitCanvas(page, 'the menu opened by Start', isMenu);
  await tap(DPAD_UP);
  await tap(BACK);
  // The exit screen takes a key after its three seconds; the program reads
  // the pad no more once it has ended.
  const giveUp = Date.now() + 10000;
  while (await page.evaluate(() => window.keiloEnded) === undefined) {
    if (Date.now() > giveUp) fail('the program did not end on the pad');
    await page.evaluate((i) => window.setPadButton(i, true), A);
    await page.waitForTimeout(80);
    await page.evaluate((i) => window.setPadButton(i, false), A);
    await page.waitForTimeout(250);
  }
  const keys = await taken();
  const wanted = [' ', ' ', '\x1b', '\0H', '\r'];
  if (JSON.stringify(keys.slice(0, wanted.length)) !== JSON.stringify(wanted)) {
    fail(`the program took ${JSON.stringify(keys)} from the pad, expected ${JSON.stringify(wanted)} and then SPACE`);
  }
  const ended = await reads();
  await page.waitForTimeout(300);
  if (await reads() !== ended) fail('the page goes on reading the pad after the program ended');
  await context.close();
  if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);

  // Odd pads: one connected before the program binds its buttons, one that
  // leaves a button out (connected once the program runs). Each labels
  // every key and X types P.
  const oddPads = [
    ['a pad connected before the program starts', { connected: true }],
    ['a pad without its left stick button', { missing: 10 }],
  ];
  for (const [what, options] of has(engine, 'initScripts') ? oddPads : []) {
    const oddContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await oddContext.addInitScript(scriptPad, options);
    const odd = await oddContext.newPage();
    const oddErrors = [];
    odd.on('pageerror', (error) => oddErrors.push(error.message));
    await odd.goto(url);
    await awaitCanvas(odd, `the table with ${what}`, isTable);
    await odd.waitForFunction(() => window.keiloFirstFrameMs !== undefined);
    await recordKeys(odd);
    if (!options.connected) await odd.evaluate(() => window.connectPad(true));
    const oddLabels = await odd.evaluate(() => Object.fromEntries([...document.querySelectorAll('#keilo-pad button')].map(
      (b) => [b.getAttribute('aria-label').replace(/, .*$/, ''), b.querySelector('.keilo-pad-label')?.textContent])));
    const wrong = Object.entries(LABELS).filter(([name, label]) => oddLabels[name] !== label).map(([name]) => name);
    if (wrong.length > 0) fail(`${what}: the key pad's ${wrong.join(', ')} show no pad's button or the wrong one`);
    await odd.evaluate(async (i) => {
      window.setPadButton(i, true);
      await window.nextPadRead();
      window.setPadButton(i, false);
      await window.nextPadRead();
    }, X);
    await odd.waitForFunction(() => window.keysTaken.length > 0, null, { timeout: 5000 }).catch(() => {});
    const oddKeys = await odd.evaluate(() => window.keysTaken.join());
    if (oddKeys !== 'P') fail(`${what}: X typed ${JSON.stringify(oddKeys)}, expected P`);
    if (oddErrors.length > 0) fail(`${what}: errors on the page: ${oddErrors.join('; ')}`);
    await oddContext.close();
  }
  const note = has(engine, 'initScripts') ? '' : `${lacks(engine, 'initScripts', 'the pad\'s reads before the load')}\n`;
  return `${note}gamepad (${engine}): all checks passed (X read down over ${heldMs.toFixed(0)} ms typed ${fromPad} P, dice ${faces.join(', ')} by A)`;
}, async () => {
  await browser.close();
  server.close();
});
