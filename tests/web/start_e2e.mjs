// SPDX-License-Identifier: GPL-2.0-or-later
// The start of the browser build: while keilo.js is held back, the page
// shows the table as the program draws it at start, the picture written
// into the document, and keeps the keys typed meanwhile; the program then
// takes over without a visible change, on a phone (smooth scaling) and on a
// desktop page (crisp).
// Usage: node start_e2e.mjs WEB_BUILD_DIR [chromium|firefox|webkit]
// Exits 77 (skipped) where the browser, its npm package or the build is
// missing, except under CI, where that is a failure.
import http from 'node:http';
import { awaitCanvas, canvasPixels, digest, fail, isTable, openBrowser, runChecks } from './browser.mjs';
import { has, lacks, screenshotOf } from './engines.mjs';

const { buildDir, engine, browser, serveDirectory } = await openBrowser(['index.html', 'page.js', 'keilo.js',
  'keilo.wasm']);
// The build's server behind one of the test's, which holds every request
// for keilo.js while `held` is a promise, the page's preload as well.
const upstream = await serveDirectory(buildDir);
let held = null;
const server = http.createServer((request, response) => {
  const forward = () => {
    const proxied = http.request({ host: '127.0.0.1', port: upstream.address().port, path: request.url,
      method: request.method, headers: request.headers }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    request.pipe(proxied);
  };
  if (held && new URL(request.url, 'http://localhost').pathname.endsWith('/keilo.js')) held.then(forward);
  else forward();
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

// A page whose keilo.js waits until `release` is called.
async function heldPage(options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  let release;
  held = new Promise((resolve) => { release = resolve; });
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.keiloStartPictureMs !== undefined);
  // A frame rendered since the picture was drawn: WebKit's screenshot shows
  // the view's last rendering, blank before the first.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return { context, page, release: () => { held = null; release(); } };
}

// What the screen shows of the canvas.
const shown = async (page) => digest(await screenshotOf(page, '#keilo-screen'));

// The start picture's pixels, as the document holds it and the canvas
// would hold them.
const startPicture = (page) => page.evaluate(async () => {
  const [address] = /data:image\/webp;base64,[A-Za-z0-9+/=]+/.exec(await (await fetch(location.href)).text()) ?? [];
  if (!address) throw new Error('the document holds no start picture');
  const bitmap = await createImageBitmap(await (await fetch(address)).blob());
  const drawn = document.createElement('canvas');
  drawn.width = bitmap.width;
  drawn.height = bitmap.height;
  const context = drawn.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, drawn.width, drawn.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  return btoa(text);
});

await runChecks(async () => {
  const notes = [];
  const phone = { viewport: { width: 390, height: 844 } };
  if (has(engine, 'density')) phone.deviceScaleFactor = 3;
  else notes.push(lacks(engine, 'density', 'the phone at 3 device pixels a pixel'));
  if (has(engine, 'touch')) Object.assign(phone, { hasTouch: true, isMobile: true });
  else notes.push(lacks(engine, 'touch', 'the phone\'s key pad at start'));
  const desktop = { viewport: { width: 1400, height: 1100 } };
  for (const [what, options] of [['phone', phone], ['desktop page', desktop]]) {
    const { context, page, release } = await heldPage(options);
    const before = await shown(page);
    if (await page.evaluate(() => window.keiloFirstFrameMs) !== undefined) fail(`${what}: the program ran before keilo.js came`);
    release();
    const table = await awaitCanvas(page, `${what}: the program's table`, isTable);
    await page.waitForFunction(() => performance.now() - window.keiloLastFrameMs > 300);
    if (await shown(page) !== before) fail(`${what}: the picture changed when the program took over`);
    const picture = Buffer.from(await startPicture(page), 'base64');
    if (digest(picture) !== digest(table)) fail(`${what}: the document's start picture is not the program's first table`);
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
  return [...notes, `start (${engine}): the start picture until the program runs, the same picture after, and the ` +
    'keys typed meanwhile kept'].join('\n');
}, async () => {
  await browser.close();
  server.close();
  upstream.close();
});
