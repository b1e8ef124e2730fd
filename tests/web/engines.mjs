// SPDX-License-Identifier: GPL-2.0-or-later
// The three browser engines the browser tests and benchmarks drive, each
// behind the same small page interface (playwright's own, for the part the
// tests use): Debian's chromium through playwright-core, Firefox ESR over
// WebDriver BiDi through puppeteer-core, and WebKitGTK's MiniBrowser through
// WebKitWebDriver over plain HTTP under an X server of its own. Every
// browser starts with an environment of its own: no sound server, display
// or locale of the caller's, and a sound server only where the test gives
// it one (sound-server.mjs).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ENGINES = ['chromium', 'firefox', 'webkit'];

// What each engine's protocol lets a test do, beyond loading a page,
// running scripts in it, typing keys, sizing its window and reading errors.
const FEATURES = {
  chromium: new Set(['interception', 'initScripts', 'touch', 'density', 'offline', 'consoleEarly', 'keyRepeat']),
  firefox: new Set(['interception', 'initScripts', 'density', 'consoleEarly', 'keyRepeat']),
  webkit: new Set([]),
};
// Why an engine lacks a feature, for the one line a test prints.
const LACKING = {
  interception: 'has no request interception',
  initScripts: 'runs no script before the page\'s own',
  touch: 'applies no touch screen or coarse pointer',
  density: 'emulates no pixel density',
  offline: 'takes no page offline',
  consoleEarly: 'reports no console message from before the test\'s first script',
  keyRepeat: 'types no key repeats',
};
const PROTOCOL = { chromium: 'the DevTools protocol', firefox: 'WebDriver BiDi', webkit: 'classic WebDriver' };

export const has = (engine, feature) => FEATURES[engine].has(feature);
// The one line a test prints where `engine` cannot do `feature`.
export const lacks = (engine, feature, leftOut) =>
  `${engine}: ${PROTOCOL[engine]} ${LACKING[feature]}: ${leftOut} left to the engines that have it`;

export function findOnPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const WEBKIT_BROWSER = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser'];

// What `engine` needs on this machine that is missing, or null.
export function missingFor(engine) {
  if (engine === 'chromium') return findOnPath('chromium') ? null : 'chromium is not installed';
  if (engine === 'firefox') return findOnPath('firefox-esr') ? null : 'firefox-esr is not installed';
  if (engine === 'webkit') {
    if (!findOnPath('WebKitWebDriver')) return 'WebKitWebDriver is not installed (webkit2gtk-driver)';
    if (!WEBKIT_BROWSER.some((file) => fs.existsSync(file))) return 'MiniBrowser is not installed (webkit2gtk-driver)';
    if (!findOnPath('Xvfb')) return 'Xvfb is not installed';
    return null;
  }
  return `no browser engine ${engine}: one of ${ENGINES.join(', ')}`;
}

// The caller's sound servers, session bus and display, as libpulse, PipeWire,
// D-Bus and X find them.
const CALLERS = ['XDG_RUNTIME_DIR', 'PULSE_SERVER', 'PULSE_RUNTIME_PATH', 'PULSE_COOKIE', 'PULSE_SINK',
  'PULSE_SOURCE', 'PULSE_CLIENTCONFIG', 'PIPEWIRE_REMOTE', 'PIPEWIRE_RUNTIME_DIR', 'DBUS_SESSION_BUS_ADDRESS',
  'DISPLAY', 'WAYLAND_DISPLAY', 'JACK_DEFAULT_SERVER', 'LANGUAGE', 'LANG', 'TZ'];

// The environment a browser starts in: the caller's without any of the
// above and without LC_* and XDG_*_HOME, a runtime directory of the test's
// (`runtimeDir`, where its sound server runs; a new empty one without),
// libpulse told not to start a server of its own, and a fixed locale.
export function browserEnvironment(scratch, runtimeDir = null) {
  const env = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (!CALLERS.includes(name) && !name.startsWith('LC_') && !/^XDG_.*_HOME$/.test(name)) env[name] = value;
  }
  let dir = runtimeDir;
  if (!dir) {
    dir = path.join(scratch, 'runtime');
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  }
  const clientConfig = path.join(scratch, 'pulse-client.conf');
  fs.writeFileSync(clientConfig, 'autospawn = no\n');
  // The browsers' caches and settings (GStreamer's registry, WebKit's and
  // Firefox's own) go to the scratch folder too.
  const home = {};
  for (const [name, folder] of [['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_DATA_HOME', 'data']]) {
    home[name] = path.join(scratch, folder);
    fs.mkdirSync(home[name], { recursive: true });
  }
  return { ...env, ...home, XDG_RUNTIME_DIR: dir, PULSE_CLIENTCONFIG: clientConfig, LC_ALL: 'C.UTF-8', TZ: 'UTC' };
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Chromium through playwright-core: its browser as it is, with its
// back/forward cache where asked for (playwright turns it off).
async function launchChromium(env, { backForwardCache = false } = {}) {
  const { chromium } = await import(pathToFileURL(path.join(here, 'node_modules/playwright-core/index.mjs')));
  return chromium.launch({
    executablePath: findOnPath('chromium'),
    headless: true,
    env,
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A glob of playwright's routes ("**/keilo.js") as a test of a URL.
const globTest = (glob) => {
  const pattern = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*\*/g, '\0').replace(/\*/g, '[^/]*')
    .replace(/\0/g, '.*');
  const regex = new RegExp(`^${pattern}$`);
  return (url) => regex.test(url.replace(/[?#].*/, ''));
};

// Playwright's key names as puppeteer's and WebDriver's know them.
const WEBDRIVER_KEYS = {
  Escape: '\uE00C', Enter: '\uE007', Space: ' ', Tab: '\uE004', Backspace: '\uE003', Alt: '\uE00A',
  Shift: '\uE008', Control: '\uE009', Meta: '\uE03D', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014',
  ArrowDown: '\uE015', F11: '\uE03B', PageDown: '\uE00F', End: '\uE010',
};

const PUPPETEER_KEYS = { Space: ' ' };
// A console message's type as playwright names it.
const consoleType = (type) => (type === 'warn' ? 'warning' : type);

// Firefox ESR over WebDriver BiDi: pages of puppeteer-core wrapped as
// playwright's.
async function launchFirefox(env, { firefoxPrefs = {} } = {}) {
  const { default: puppeteer } = await import(pathToFileURL(
    path.join(here, 'node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js')));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: findOnPath('firefox-esr'),
    headless: true,
    env,
    extraPrefsFirefox: {
      // Fresh profiles ask for nothing on the network.
      'app.update.enabled': false,
      'browser.shell.checkDefaultBrowser': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'media.autoplay.default': 0,
      // Firefox's own default, which puppeteer's profile relaxes.
      'security.fileuri.strict_origin_policy': true,
      ...firefoxPrefs,
    },
  });
  const newContext = async (options = {}) => {
    const context = await browser.createBrowserContext();
    const pages = [];
    const wrapped = {
      newPage: async () => {
        const page = wrapPuppeteerPage(await context.newPage(), options);
        await page.setViewportSize(options.viewport ?? { width: 1280, height: 720 });
        pages.push(page);
        return page;
      },
      addInitScript: async (script, arg) => {
        wrapped.initScripts.push([script, arg]);
        for (const page of pages) await page.addInitScript(script, arg);
      },
      initScripts: [],
      close: () => context.close(),
    };
    const newPage = wrapped.newPage;
    wrapped.newPage = async () => {
      const page = await newPage();
      for (const [script, arg] of wrapped.initScripts) await page.addInitScript(script, arg);
      return page;
    };
    return wrapped;
  };
  return {
    engine: 'firefox',
    newContext,
    newPage: async (options) => {
      const context = await newContext(options);
      const page = await context.newPage();
      page.close = () => context.close();
      return page;
    },
    close: () => browser.close(),
  };
}

function wrapPuppeteerPage(page, options) {
  let intercepting = false;
  const routes = [];
  return {
    engine: 'firefox',
    goto: async (url, { waitUntil = 'load' } = {}) => {
      await page.goto(url, { waitUntil: waitUntil === 'commit' ? 'domcontentloaded' : waitUntil });
    },
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitForFunction: async (fn, arg, { timeout = 30000 } = {}) => {
      await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
    },
    waitForTimeout: sleep,
    keyboard: {
      press: (key) => page.keyboard.press(PUPPETEER_KEYS[key] ?? key),
      down: (key) => page.keyboard.down(PUPPETEER_KEYS[key] ?? key),
      up: (key) => page.keyboard.up(PUPPETEER_KEYS[key] ?? key),
    },
    addInitScript: (script, arg) => page.evaluateOnNewDocument(script, arg),
    setViewportSize: async (size) => {
      await page.setViewport({ ...size, deviceScaleFactor: options.deviceScaleFactor ?? 1 });
    },
    route: async (glob, handler) => {
      routes.push([globTest(glob), handler]);
      if (intercepting) return;
      intercepting = true;
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        const found = routes.find(([matches]) => matches(request.url()));
        if (!found) {
          request.continue();
          return;
        }
        found[1]({
          continue: () => request.continue(),
          fulfill: ({ status = 200, body = '', contentType } = {}) =>
            request.respond({ status, body, contentType, headers: { 'Cache-Control': 'no-cache' } }),
        });
      });
    },
    on: (event, listener) => {
      if (event === 'pageerror') page.on('pageerror', (error) => listener({ message: error.message ?? String(error) }));
      else if (event === 'console') page.on('console', (message) => listener({ text: () => message.text(), type: () => consoleType(message.type()) }));
    },
    screenshotOf: async (selector) => Buffer.from(await (await page.$(selector)).screenshot({ encoding: 'binary' })),
    close: () => page.close(),
  };
}

// A WebKitWebDriver session: its commands as promises.
class WebDriverSession {
  constructor(port, id) {
    this.base = `http://127.0.0.1:${port}/session/${id}`;
  }

  async send(method, command, body) {
    const response = await fetch(`${this.base}${command}`, {
      method,
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).catch((error) => {
      // fetch names what went wrong with the connection only in its cause.
      throw new Error(`WebDriver ${method} ${command}: ${error.message} (${error.cause?.code ?? ''} ${error.cause?.message ?? ''})`);
    });
    const answer = await response.json();
    if (answer.value && answer.value.error) throw new Error(`WebDriver ${command}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }
}

// The script that runs a test's function in the page, with its errors since
// the last call (collected from the page's load on). The driver waits for
// the promise it returns.
const WEBDRIVER_CALL = `
const [source, arg] = arguments;
const errors = window.keiloTestErrors ? window.keiloTestErrors.splice(0) : [];
const consoleLines = window.keiloTestConsole ? window.keiloTestConsole.splice(0) : [];
return Promise.resolve().then(() => (0, eval)('(' + source + ')')(arg)).then(
  (value) => ({ value: value === undefined ? null : value, undefined: value === undefined, errors, consoleLines }),
  (error) => ({ thrown: String(error && error.stack || error), errors, consoleLines }));
`;
// Installed after each load: what the page reports from then on.
const WEBDRIVER_COLLECT = `
if (!window.keiloTestErrors) {
  window.keiloTestErrors = [];
  window.keiloTestConsole = [];
  addEventListener('error', (event) => { if (event instanceof ErrorEvent) window.keiloTestErrors.push(event.message); });
  addEventListener('unhandledrejection', (event) => window.keiloTestErrors.push(String(event.reason)));
  for (const type of ['log', 'warn', 'error', 'info']) {
    const original = console[type].bind(console);
    console[type] = (...args) => {
      window.keiloTestConsole.push([type, args.map(String).join(' ')]);
      original(...args);
    };
  }
}
`;

// WebKitGTK: an X server for its windows, then one WebKitWebDriver and one
// MiniBrowser a context, each a fresh profile.
async function launchWebKit(env, scratch) {
  const display = await startXvfb(scratch);
  const browserBinary = WEBKIT_BROWSER.find((file) => fs.existsSync(file));
  const drivers = new Set();
  const newContext = async (options = {}) => {
    const port = await freePort();
    const driver = spawn(findOnPath('WebKitWebDriver'), [`--port=${port}`],
      { env: { ...env, DISPLAY: display.name }, stdio: ['ignore', 'ignore', 'pipe'] });
    let driverLog = '';
    driver.stderr.on('data', (data) => { driverLog += data; });
    drivers.add(driver);
    let created = null;
    for (let attempt = 0; attempt < 100 && !created; ++attempt) {
      try {
        const response = await fetch(`http://127.0.0.1:${port}/session`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {
            binary: browserBinary,
            // Without --automation the session never starts.
            args: ['--automation', '--autoplay-policy=allow'],
          },
          // The driver waits for no navigation: its wait for a document
          // (strategy "eager") that has loaded while the page still loads
          // other files waits for the next document instead, for the whole
          // page-load timeout of 300 s. The page's goto waits itself.
          pageLoadStrategy: 'none' } } }),
        });
        created = (await response.json()).value;
      } catch {
        await sleep(50);
      }
    }
    if (!created || !created.sessionId) throw new Error(`WebKitWebDriver gave no session: ${JSON.stringify(created)} ${driverLog}`);
    const session = new WebDriverSession(port, created.sessionId);
    // A script timeout is a timer in the page, which a test of the page's
    // timers would count: scripts run without one.
    await session.send('POST', '/timeouts', { script: null });
    const page = wrapWebDriverPage(session);
    await page.setViewportSize(options.viewport ?? { width: 1280, height: 720 });
    const initScripts = [];
    page.addInitScript = async (script, arg) => { initScripts.push([script, arg]); };
    page.initScripts = initScripts;
    const close = async () => {
      await session.send('DELETE', '').catch(() => {});
      driver.kill();
      drivers.delete(driver);
    };
    page.close = close;
    let given = false;
    return {
      newPage: async () => {
        if (given) throw new Error('a WebKit context holds one page');
        given = true;
        return page;
      },
      addInitScript: page.addInitScript,
      close,
    };
  };
  return {
    engine: 'webkit',
    newContext,
    newPage: async (options) => (await newContext(options)).newPage(),
    close: async () => {
      for (const driver of drivers) driver.kill();
      display.stop();
    },
  };
}

function wrapWebDriverPage(session) {
  const listeners = { pageerror: [], console: [] };
  const call = async (fn, arg) => {
    const source = typeof fn === 'function' ? fn.toString() : `() => (${fn})`;
    const answer = await session.send('POST', '/execute/sync', { script: WEBDRIVER_CALL, args: [source, arg ?? null] });
    for (const message of answer.errors) for (const listener of listeners.pageerror) listener({ message });
    for (const [type, text] of answer.consoleLines) {
      for (const listener of listeners.console) listener({ text: () => text, type: () => consoleType(type) });
    }
    if (answer.thrown !== undefined) throw new Error(`in the page: ${answer.thrown}`);
    return answer.undefined ? undefined : answer.value;
  };
  const actions = (keyActions) => session.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keyActions }] });
  const keyOf = (key) => WEBDRIVER_KEYS[key] ?? key;
  const page = {
    engine: 'webkit',
    // Waits until the document navigated to, told from the one navigated
    // from by a mark on that, has been parsed. A look that the navigation
    // overtakes ends with "no such frame" (its document unloaded).
    goto: async (url) => {
      await session.send('POST', '/execute/sync', { script: 'window.keiloNavigatedFrom = true;', args: [] });
      await session.send('POST', '/url', { url });
      const giveUp = Date.now() + 30000;
      for (;;) {
        const state = await session.send('POST', '/execute/sync',
          { script: 'return window.keiloNavigatedFrom ? "" : document.readyState;', args: [] })
          .catch((error) => {
            if (/: no such frame: /.test(error.message)) return '';
            throw error;
          });
        if (state === 'interactive' || state === 'complete') break;
        if (Date.now() > giveUp) {
          throw new Error(`WebKit: ${url} not parsed 30 s after the navigation (${state || 'still the last document'})`);
        }
        await sleep(20);
      }
      await session.send('POST', '/execute/sync', { script: WEBDRIVER_COLLECT, args: [] });
      // Classic WebDriver has no script before the page's own: the test's
      // run once the page has loaded.
      for (const [script, arg] of page.initScripts ?? []) await call(script, arg);
    },
    evaluate: call,
    waitForFunction: async (fn, arg, { timeout = 30000 } = {}) => {
      const giveUp = Date.now() + timeout;
      while (!await call(fn, arg)) {
        if (Date.now() > giveUp) throw new Error(`waitForFunction: not true after ${timeout} ms: ${fn}`);
        await sleep(50);
      }
    },
    waitForTimeout: sleep,
    keyboard: {
      press: (key) => actions([{ type: 'keyDown', value: keyOf(key) }, { type: 'keyUp', value: keyOf(key) }]),
      down: (key) => actions([{ type: 'keyDown', value: keyOf(key) }]),
      up: (key) => actions([{ type: 'keyUp', value: keyOf(key) }]),
    },
    // The window's size for the viewport asked for: the browser's own
    // bars take the difference between the window's outer and inner sizes,
    // read together. WebDriver answers with the size the window took, which
    // the page learns later: each step waits for the page's resize event
    // before it reads the sizes again. A window that will not go as small
    // (MiniBrowser's is at least 447 px wide) keeps the nearest size it takes.
    setViewportSize: async (size) => {
      const sizes = () => session.send('POST', '/execute/sync', { script: `
        return { inner: [innerWidth, innerHeight], outer: [outerWidth, outerHeight], resized: window.keiloResized };`,
      args: [] });
      let now = await sizes();
      for (let attempt = 0; attempt < 3; ++attempt) {
        if (now.inner[0] === size.width && now.inner[1] === size.height) return;
        await session.send('POST', '/execute/sync', { script: `
          window.keiloResized = false;
          addEventListener('resize', () => { window.keiloResized = true; }, { once: true });`, args: [] });
        const took = await session.send('POST', '/window/rect',
          { width: size.width + now.outer[0] - now.inner[0], height: size.height + now.outer[1] - now.inner[1] });
        if (took.width === now.outer[0] && took.height === now.outer[1]) return;
        const giveUp = Date.now() + 10000;
        for (now = await sizes(); !now.resized; now = await sizes()) {
          if (Date.now() > giveUp) {
            throw new Error(`WebKit's page had no resize 10 s after its window took ${took.width}x${took.height}`);
          }
          await sleep(20);
        }
      }
      throw new Error(`WebKit's page is ${now.inner.join('x')}, not ${size.width}x${size.height}`);
    },
    on: (event, listener) => listeners[event]?.push(listener),
    screenshotOf: async (selector) => {
      const element = await session.send('POST', '/element', { using: 'css selector', value: selector });
      const id = Object.values(element)[0];
      return Buffer.from(await session.send('GET', `/element/${id}/screenshot`), 'base64');
    },
  };
  return page;
}

// An X server of the test's own. Xvfb takes the first free display itself
// and tells its number on a pipe once it takes clients: two tests starting
// at once each get their own (a display picked here could be taken by
// another server meanwhile, whose socket would then pass for this one's).
async function startXvfb(scratch) {
  const server = spawn(findOnPath('Xvfb'), ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  server.stderr.on('data', (data) => { log += data; });
  let told = '';
  const number = await Promise.race([
    new Promise((resolve) => {
      server.stdio[3].on('data', (data) => {
        told += data;
        if (told.includes('\n')) resolve(told.trim());
      });
      server.once('exit', () => resolve(null));
    }),
    sleep(10000).then(() => null)]);
  if (!number) {
    server.kill();
    throw new Error(`no X server started (scratch ${scratch}): ${log}`);
  }
  return { name: `:${number}`, stop: () => server.kill() };
}

// The browser of `engine`, started in an environment of its own (see
// browserEnvironment); `runtimeDir` is where a sound server the test started
// runs.
export async function launchEngine(engine, { runtimeDir = null, firefoxPrefs, backForwardCache } = {}) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `keilo-${engine}-`));
  const env = browserEnvironment(scratch, runtimeDir);
  let browser;
  if (engine === 'chromium') {
    browser = await launchChromium(env, { backForwardCache });
    browser.engine = 'chromium';
  } else if (engine === 'firefox') {
    browser = await launchFirefox(env, { firefoxPrefs });
  } else {
    browser = await launchWebKit(env, scratch);
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(scratch, { recursive: true, force: true });
  };
  return browser;
}

// The PNG of what the screen shows of the element at `selector` (on
// chromium by the DevTools protocol: playwright's own screenshot waits for
// the page's load).
export async function screenshotOf(page, selector) {
  if (page.screenshotOf) return page.screenshotOf(selector);
  const box = await page.locator(selector).boundingBox();
  const client = await page.context().newCDPSession(page);
  const { data } = await client.send('Page.captureScreenshot', { clip: { ...box, scale: 1 } });
  await client.detach();
  return Buffer.from(data, 'base64');
}
