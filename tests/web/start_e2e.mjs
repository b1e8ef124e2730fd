// SPDX-License-Identifier: GPL-2.0-or-later
// The start of the browser build in Debian's chromium: while keilo.js is
// held back, the page shows the table as the program draws it at start and
// keeps the keys typed meanwhile; the program then takes over without a
// visible change, on a phone (smooth scaling) and on a desktop page (crisp).
// Usage: node start_e2e.mjs WEB_BUILD_DIR
// Exits 77 (skipped) where chromium, playwright-core or the build is missing,
// except under CI, where that is a failure.
import { awaitCanvas, canvasPixels, digest, fail, isTable, openBrowser, runChecks } from './browser.mjs';

const { buildDir, browser, serveDirectory } = await openBrowser(['index.html', 'page.js', 'keilo.js', 'keilo.wasm',
  'keilo-start.png']);
const server = await serveDirectory(buildDir);
const url = `http://127.0.0.1:${server.address().port}/index.html`;

// A page whose keilo.js waits until `release` is called.
async function heldPage(options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route('**/keilo.js', async (route) => {
    await released;
    await route.continue();
  });
  // The load event waits for keilo.js, which the page preloads.
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.keiloStartPictureMs !== undefined);
  return { context, page, release };
}

// What the screen shows of the canvas, taken by the DevTools protocol
// (playwright's own screenshot waits for the page's load, which waits for
// the held keilo.js).
async function shown(page) {
  const box = await page.locator('#keilo-screen').boundingBox();
  const client = await page.context().newCDPSession(page);
  const { data } = await client.send('Page.captureScreenshot', { clip: { ...box, scale: 1 } });
  await client.detach();
  return digest(Buffer.from(data, 'base64'));
}

// The start picture's pixels, as the canvas would hold them.
const startPicture = (page) => page.evaluate(async () => {
  const bitmap = await createImageBitmap(await (await fetch('keilo-start.png')).blob());
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  return btoa(text);
});

await runChecks(async () => {
  const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
  const desktop = { viewport: { width: 1400, height: 1100 } };
  for (const [what, options] of [['phone', phone], ['desktop page', desktop]]) {
    const { context, page, release } = await heldPage(options);
    const before = await shown(page);
    release();
    const table = await awaitCanvas(page, `${what}: the program's table`, isTable);
    await page.waitForFunction(() => performance.now() - window.keiloLastFrameMs > 300);
    if (await shown(page) !== before) fail(`${what}: the picture changed when the program took over`);
    const picture = Buffer.from(await startPicture(page), 'base64');
    if (digest(picture) !== digest(table)) fail(`${what}: keilo-start.png is not the program's first table`);
    await context.close();
  }

  // Keys typed before the program runs count once it does: P raises the
  // bet, and the bet figure changes.
  const { context, page, release } = await heldPage(desktop);
  await page.keyboard.press('p');
  const betFigure = (p) => digest(Buffer.concat(Array.from({ length: 16 }, (_, y) => {
    const i = ((400 + y) * 640 + 96) * 4;
    return p.subarray(i, i + 16 * 4);
  })));
  release();
  const table = Buffer.from(await startPicture(page), 'base64');
  await awaitCanvas(page, 'the bet raised by a key typed while the program loaded',
    (p) => isTable(p) && betFigure(p) !== betFigure(table));
  await context.close();
  return 'start: the start picture until the program runs, the same picture after, and the keys typed meanwhile kept';
}, async () => {
  await browser.close();
  server.close();
});
