// What a first visit to the browser build costs the server: every byte it
// sends (headers and bodies) from the page's first request until the
// service worker holds the whole game for playing offline, against the raw
// size of the bundle (the worker and every file it keeps). A fresh profile
// each visit; the median of VISITS.
// Usage: node bench/web_transfer_bench.mjs WEB_BUILD_DIR
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser } from '../tests/web/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../build-web'));
const VISITS = 5;
// The figure the build keeps to: one download of everything, and a little.
const LIMIT = 1.2;

const sw = fs.readFileSync(path.join(buildDir, 'sw.js'), 'utf8');
const files = ['sw.js', ...JSON.parse(/^const BUILD = (\{[\s\S]*?^\});$/m.exec(sw)[1]).files.map((file) => file.path)];
const bundle = files.reduce((sum, name) => sum + fs.statSync(path.join(buildDir, name)).size, 0);

// Chromium, playwright-core and the server as the browser tests find them
// (exits 77 where one is missing).
const { browser, serveDirectory } = await openBrowser(files);
const server = await serveDirectory(buildDir);
const sockets = new Set();
server.on('connection', (socket) => sockets.add(socket));
const answers = [];
server.on('request', (request, response) => response.on('finish', () => {
  answers.push(`${request.url.replace(/\?.*/, '')} ${response.statusCode}`);
}));
const url = `http://127.0.0.1:${server.address().port}/index.html`;
// One first visit: the bytes sent and the answers given, in order.
async function firstVisit() {
  sockets.clear();
  answers.length = 0;
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(async (count) => {
    const registration = await navigator.serviceWorker.getRegistration();
    if (!registration || !registration.active || registration.installing || registration.waiting) return false;
    const names = await caches.keys();
    return names.length === 1 && (await (await caches.open(names[0])).keys()).length >= count;
  }, files.length - 1, { polling: 100, timeout: 20000 });
  // Anything still on its way (an icon, the manifest) arrives.
  await page.waitForTimeout(1000);
  await context.close();
  const sent = [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0);
  return { sent, answers: [...answers] };
}

const visits = [];
for (let i = 0; i < VISITS; ++i) visits.push(await firstVisit());
await browser.close();
server.close();

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const ratios = visits.map((visit) => visit.sent / bundle).sort((a, b) => a - b);
const median = ratios[Math.floor(ratios.length / 2)];
console.log(`first visit: the server sent ${visits.map((visit) => kb(visit.sent)).join(', ')} for a bundle of ${kb(bundle)}`);
console.log(`first visit: answers ${visits[0].answers.join(', ')}`);
console.log(`first visit: median ${median.toFixed(2)}x the bundle, ${median <= LIMIT ? 'within' : 'OVER'} the ${LIMIT}x it keeps to`);
