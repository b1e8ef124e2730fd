// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build on touch screens, in Debian's chromium with touch: the
// key pad and the picture sharing phone and tablet screens in portrait and
// landscape, the picture's thin lines kept when it is shrunk, taps that type
// the keyboard's key texts (with two fingers at once and a long press), no
// long-press menu, the sound from the first tap, the menu, a deal and the
// end of the program played by taps.
// Usage: node touch_e2e.mjs WEB_BUILD_DIR
import { awaitCanvas, canvasPixels, countRgb, diceFaces, diceLanded, digest, fail, feltCleared, isMenu, isTable,
  expectDealt, losingDeal, openBrowser, recordKeys, runChecks, seededDeals } from './browser.mjs';
import { CUE_BET, expectNote, heardNotes, listenToSound } from './sound.mjs';

const { buildDir, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm']);
const { timeOfDay } = losingDeal();
const server = await serveDirectory(buildDir);
const url = `http://127.0.0.1:${server.address().port}/index.html?timeOfDay=${timeOfDay}`;
const PHONE = { width: 390, height: 844 };

// The pad's keys by their accessible names, and what each types: the
// desktop keyboard's key texts.
const KEYS = {
  'JAKO (SPACE)': ' ', 'VALIKKO (ESC)': '\x1b', 'PANOS (P)': 'p', 'TUPLAUS (T)': 't', 'VOITON MAKSU (V)': 'v',
  'PIENI (E)': 'e', 'SUURI (S)': 's', 'VASEMMALLE': '\0K', 'YLÖS': '\0H', 'ALAS': '\0P', 'OIKEALLE': '\0M',
  'ENTER': '\r',
};

const nextFrames = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Where the canvas, its stage and the pad's buttons are on the page.
function measure(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
      return { left, top, right, bottom, width, height };
    };
    const canvas = document.getElementById('keilo-screen');
    return {
      canvas: box(canvas),
      rendering: getComputedStyle(canvas).imageRendering,
      stage: box(document.getElementById('keilo-stage')),
      statusHeight: document.getElementById('keilo-status').offsetHeight,
      buttons: [...document.querySelectorAll('#keilo-pad button')].map((button) => ({ ...box(button), key: button.dataset.key })),
      scroll: { width: document.scrollingElement.scrollWidth, height: document.scrollingElement.scrollHeight },
      ratio: devicePixelRatio,
    };
  });
}

// The picture wholly on screen at 4:3, crisp at a whole number of device
// pixels per pixel or smooth and as large as fits, the pad on `side` of it
// with every button at least 44 px and on screen, and nothing to scroll.
function checkLayout(what, { width, height }, layout, side, rendering) {
  const { canvas, stage, statusHeight, buttons, scroll, ratio } = layout;
  const near = (a, b) => Math.abs(a - b) < 0.51;
  const within = (b) => b.left >= 0 && b.top >= 0 && b.right <= width + 0.01 && b.bottom <= height + 0.01;
  if (!within(canvas)) fail(`${what}: the picture at ${JSON.stringify(canvas)} is not wholly on the ${width}x${height} screen`);
  if (!near(canvas.width * 3, canvas.height * 4)) fail(`${what}: the picture is ${canvas.width}x${canvas.height}, not 4:3`);
  if (layout.rendering !== rendering) fail(`${what}: the picture is scaled ${layout.rendering}, expected ${rendering}`);
  if (rendering === 'pixelated' && (canvas.width < 640 || Math.round(canvas.width * ratio) % 640 !== 0)) {
    fail(`${what}: ${canvas.width} CSS px wide is no whole number of device pixels per pixel of at least 1x`);
  }
  if (rendering === 'auto' && !near(canvas.width, stage.width) && !near(canvas.height, stage.height - statusHeight)) {
    fail(`${what}: the picture of ${canvas.width}x${canvas.height} is not as large as its ${stage.width}x${stage.height} room`);
  }
  if (buttons.length !== Object.keys(KEYS).length) fail(`${what}: ${buttons.length} buttons on the pad`);
  for (const button of buttons) {
    if (button.width < 44 || button.height < 44 || !within(button)) {
      fail(`${what}: the ${JSON.stringify(button.key)} button at ${JSON.stringify(button)} is under 44 px or off screen`);
    }
    const apart = side === 'below' ? button.top >= stage.bottom - 0.01 : button.left >= stage.right - 0.01;
    if (!apart) fail(`${what}: the ${JSON.stringify(button.key)} button is not ${side} the picture`);
  }
  if (scroll.width > width || scroll.height > height) fail(`${what}: the page scrolls to ${scroll.width}x${scroll.height}`);
}

// The brightest red of the screen's pixels along the felt's frame lines: the
// picture's white frame is the only red in that band (the felt is green), so
// a line dropped by the scaling leaves it dark.
async function frameLineRed(page) {
  const box = await page.locator('#keilo-screen').boundingBox();
  const shot = (await page.screenshot({ clip: box })).toString('base64');
  return page.evaluate(async ({ png, scale }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, image.width, image.height).data;
    const red = (x, y) => data[(y * image.width + x) * 4];
    const band = Math.ceil(5 * scale);
    let weakest = 255;
    for (let x = Math.ceil(10 * scale); x < 600 * scale; x += 7) {
      let strongest = 0;
      for (let y = 0; y < band; ++y) strongest = Math.max(strongest, red(x, y));
      weakest = Math.min(weakest, strongest);
    }
    for (let y = Math.ceil(10 * scale); y < 230 * scale; y += 7) {
      let strongest = 0;
      for (let x = 0; x < band; ++x) strongest = Math.max(strongest, red(x, y));
      weakest = Math.min(weakest, strongest);
    }
    return weakest;
  }, { png: shot, scale: box.width / 640 });
}

const errors = [];
await runChecks(async () => {
  // A phone held upright, three device pixels to the CSS pixel.
  const context = await browser.newContext({ viewport: PHONE, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  const table = await awaitCanvas(page, 'the table', isTable);
  checkLayout('phone, portrait', PHONE, await measure(page), 'below', 'auto');

  const button = (name) => page.getByRole('button', { name, exact: true });
  const typed = [];
  const tap = async (name) => {
    await button(name).tap();
    typed.push(KEYS[name]);
  };
  await recordKeys(page);
  await listenToSound(page);

  // The first tap types P and starts the sound: the bet rises to 2 with
  // its cue.
  const betFigure = (p) => digest(Buffer.concat(Array.from({ length: 16 }, (_, y) => {
    const i = ((400 + y) * 640 + 96) * 4;
    return p.subarray(i, i + 16 * 4);
  })));
  await tap('PANOS (P)');
  const bet2 = await awaitCanvas(page, 'the bet raised to 2 by a tap', (p) => betFigure(p) !== betFigure(table));
  await page.waitForTimeout(500);
  const afterTap = await heardNotes(page);
  if (afterTap.notes.length !== 1) fail(`${afterTap.notes.length} notes heard after the first tap, expected the bet cue`);
  expectNote(afterTap.rate, afterTap.notes[0], CUE_BET, 'the first tap on PANOS');

  // Keys the table ignores change nothing; a long press types its key once.
  for (const name of ['TUPLAUS (T)', 'VOITON MAKSU (V)', 'PIENI (E)', 'SUURI (S)', 'VASEMMALLE', 'OIKEALLE', 'YLÖS', 'ALAS', 'ENTER']) {
    await tap(name);
  }
  await page.waitForTimeout(300);
  if (digest(await canvasPixels(page)) !== digest(bet2)) fail('keys the table ignores changed the picture');
  const client = await context.newCDPSession(page);
  const centre = async (name) => {
    const box = await button(name).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const panos = await centre('PANOS (P)');
  await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...panos, id: 1 }] });
  await page.waitForTimeout(1000);
  await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  typed.push('p');
  for (let i = 0; i < 3; ++i) await tap('PANOS (P)');
  await awaitCanvas(page, 'the bet back at 1', (p) => digest(p) === digest(table));

  // VALIKKO opens the menu; the cursor keys move its highlight (the one
  // item in light red, or light grey for the second and third) down and
  // back; VALIKKO closes it again.
  const highlightTop = (p) => {
    for (let y = 110; y < 390; ++y) {
      if (countRgb(p, 156, y, 288, 1, 'ff5555') + countRgb(p, 156, y, 288, 1, 'aaaaaa') > 0) return y;
    }
    return -1;
  };
  await tap('VALIKKO (ESC)');
  const menu = await awaitCanvas(page, 'the menu opened by a tap', isMenu);
  if (highlightTop(menu) < 0) fail('no item of the menu is highlighted');
  await tap('ALAS');
  await awaitCanvas(page, 'the highlight moved down', (p) => highlightTop(p) > highlightTop(menu));
  await tap('YLÖS');
  await awaitCanvas(page, 'the highlight moved back up', (p) => highlightTop(p) === highlightTop(menu));
  await tap('VALIKKO (ESC)');
  await awaitCanvas(page, 'the table after the menu', (p) => digest(p) === digest(table));

  // Two fingers: each button stays pressed while its own finger is down,
  // and each types once; the first finger lifts first. (Chromium lifts the
  // touch points that a touchEnd names, all of them when it names none.)
  const valikko = await centre('VALIKKO (ESC)');
  const pressedLook = (name) => button(name).evaluate((b) => getComputedStyle(b).backgroundColor);
  const releasedLook = await pressedLook('PANOS (P)');
  await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...panos, id: 1 }] });
  await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...panos, id: 1 }, { ...valikko, id: 2 }] });
  const bothDown = [await pressedLook('PANOS (P)'), await pressedLook('VALIKKO (ESC)')];
  await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [{ ...panos, id: 1 }] });
  const firstUp = [await pressedLook('PANOS (P)'), await pressedLook('VALIKKO (ESC)')];
  await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  const bothUp = [await pressedLook('PANOS (P)'), await pressedLook('VALIKKO (ESC)')];
  typed.push('p', '\x1b');
  if (bothDown.some((look) => look === releasedLook) || firstUp[0] !== releasedLook || firstUp[1] === releasedLook ||
      bothUp.some((look) => look !== releasedLook)) {
    fail(`pressed looks with two fingers: ${bothDown}, after lifting the first ${firstUp}, after both ${bothUp}`);
  }
  await awaitCanvas(page, 'the menu opened by the second finger', isMenu);
  await tap('VALIKKO (ESC)');
  for (let i = 0; i < 4; ++i) await tap('PANOS (P)');
  await awaitCanvas(page, 'the table after two fingers', (p) => digest(p) === digest(table));

  // JAKO deals the generator's dice for the page's time of day.
  await tap('JAKO (SPACE)');
  const dealt = await awaitCanvas(page, 'three dice dealt by a tap', diceLanded, 10);
  const faces = diceFaces(dealt);
  expectDealt(faces, await seededDeals(page, timeOfDay), `dice dealt by a tap at ${timeOfDay} ms`);
  await page.waitForTimeout(300);
  const taken = await page.evaluate(() => window.keysTaken);
  if (JSON.stringify(taken) !== JSON.stringify(typed)) {
    fail(`the program took the key texts ${JSON.stringify(taken)} from the taps, expected ${JSON.stringify(typed)}`);
  }

  // The layout follows rotations and other screens; taps go on working.
  for (const [what, size, side, rendering] of [
    ['phone, landscape', { width: 844, height: 390 }, 'beside', 'auto'],
    ['small phone, portrait', { width: 320, height: 480 }, 'below', 'auto'],
    ['small phone, landscape', { width: 568, height: 320 }, 'beside', 'auto'],
    ['tablet, portrait', { width: 820, height: 1180 }, 'below', 'pixelated'],
    ['tablet, landscape', { width: 1180, height: 820 }, 'beside', 'pixelated'],
    ['phone, landscape again', { width: 844, height: 390 }, 'beside', 'auto'],
  ]) {
    await page.setViewportSize(size);
    await nextFrames(page);
    checkLayout(what, size, await measure(page), side, rendering);
  }
  // A long press opens no menu, on the pad or the picture; the mouse's
  // right button keeps the browser's menu on the picture.
  for (const [target, pointerType, prevented] of [['#keilo-pad button', 'touch', true], ['#keilo-screen', 'touch', true],
    ['#keilo-screen', 'pen', true], ['#keilo-screen', 'mouse', false], ['#keilo-pad button', 'mouse', true]]) {
    const got = await page.evaluate(({ selector, type }) => {
      const event = new PointerEvent('contextmenu', { pointerType: type, bubbles: true, cancelable: true });
      document.querySelector(selector).dispatchEvent(event);
      return event.defaultPrevented;
    }, { selector: target, type: pointerType });
    if (got !== prevented) fail(`the menu of a ${pointerType} on ${target} is ${got ? '' : 'not '}prevented`);
  }

  await button('ENTER').tap();
  await awaitCanvas(page, 'the felt cleared by a tap in landscape', feltCleared);
  await button('VALIKKO (ESC)').tap();
  await awaitCanvas(page, 'the menu opened by a tap in landscape', isMenu);

  // The menu's exit item (up wraps round to it), then any key, end the
  // program: the pad types nothing more, and on a narrow screen the status
  // line's text wraps under the picture, which makes room, clear of the pad.
  await page.setViewportSize({ width: 320, height: 480 });
  await nextFrames(page);
  await button('YLÖS').tap();
  await button('ENTER').tap();
  const giveUp = Date.now() + 10000;
  while (await page.evaluate(() => window.keiloEnded) === undefined) {
    if (Date.now() > giveUp) fail('the program did not end on taps');
    await button('JAKO (SPACE)').tap({ timeout: 1000 }).catch(() => {});
    await page.waitForTimeout(250);
  }
  const enabled = await page.evaluate(() => [...document.querySelectorAll('#keilo-pad button')].filter((b) => !b.disabled).length);
  if (enabled > 0) fail(`${enabled} buttons of the pad still type after the end`);
  await nextFrames(page);
  const ending = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return { canvas: box('keilo-screen'), status: box('keilo-status'), pad: box('keilo-pad'), lines: box('keilo-status').height };
  });
  if (ending.canvas.bottom > ending.status.top + 0.01 || ending.status.bottom > ending.pad.top + 0.01 || ending.lines < 40) {
    fail(`after the end on a narrow screen: picture ${JSON.stringify(ending.canvas)}, status ${JSON.stringify(ending.status)}, ` +
      `pad ${JSON.stringify(ending.pad)}`);
  }
  await context.close();

  // Shrunk below one CSS pixel per pixel on a screen of one device pixel per
  // CSS pixel, the picture is scaled smoothly: every stretch of the felt's
  // one-pixel frame still shows.
  const small = await browser.newContext({ viewport: PHONE, hasTouch: true, isMobile: true });
  const smallPage = await small.newPage();
  smallPage.on('pageerror', (error) => errors.push(error.message));
  await smallPage.goto(url);
  await awaitCanvas(smallPage, 'the table on a small screen', isTable);
  const red = await frameLineRed(smallPage);
  if (red < 64) fail(`the frame line shrunk to ${PHONE.width} px fades to red ${red} of 255 in places`);
  await small.close();

  // The device pixels per CSS pixel changing with the window's size kept (a
  // zoom, a move to another screen): the picture is fitted anew by its next
  // frame (the emulated change tells the page nothing of itself), crisp at a
  // whole number of device pixels per pixel for each ratio.
  const desk = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
  const deskPage = await desk.newPage();
  deskPage.on('pageerror', (error) => errors.push(error.message));
  await deskPage.goto(url);
  await awaitCanvas(deskPage, 'the table on a desktop screen', isTable);
  await deskPage.waitForFunction(() => window.keiloFrames > 0);
  const session = await desk.newCDPSession(deskPage);
  for (const ratio of [1.25, 3, 1]) {
    await session.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: ratio, mobile: false });
    // P raises the bet: a new frame.
    const frames = await deskPage.evaluate(() => window.keiloFrames);
    await deskPage.keyboard.press('p');
    await deskPage.waitForFunction((before) => window.keiloFrames > before, frames);
    await nextFrames(deskPage);
    const fitted = await deskPage.evaluate(() => ({ width: document.getElementById('keilo-screen').getBoundingClientRect().width,
      ratio: devicePixelRatio }));
    if (fitted.ratio !== ratio || Math.round(fitted.width * ratio) % 640 !== 0) {
      fail(`at ${fitted.ratio} device pixels per CSS pixel the picture is ${fitted.width} CSS px wide, ` +
        `${(fitted.width * fitted.ratio / 640).toFixed(2)} device pixels per pixel`);
    }
  }
  await desk.close();
  if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);
  return `touch: all checks passed (dice ${faces.join(', ')} by a tap, the frame line at red ${red} or more)`;
}, async () => {
  await browser.close();
  server.close();
});
