// SPDX-License-Identifier: GPL-2.0-or-later
// What a first visit to the browser build costs the server: every byte it
// sends (headers and bodies) from the page's first request until the
// service worker holds the whole game for playing offline, against the raw
// size of the bundle (the worker and every file it keeps); and what a
// second visit costs, the worker's check for a new build. A fresh profile
// each time; the median of VISITS.
// Usage: node bench/web_transfer_bench.mjs WEB_BUILD_DIR
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, workerBuild } from '../tests/web/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../build-web'));
const VISITS = 5;
// The figure the build keeps to: one download of everything, and a little.
const LIMIT = 1.2;

const files = ['sw.js', ...workerBuild(buildDir).files.map((file) => file.path)];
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
const sentSoFar = () => [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0);

// One first visit, then a second in the same profile: the bytes sent for
// each and the answers given, in order.
async function visitTwice() {
  sockets.clear();
  answers.length = 0;
  const context = await browser.newContext();
  const page = await context.newPage();
  const started = Date.now();
  await page.goto(url);
  await page.evaluate(async (count) => {
    const whole = async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      if (!registration || !registration.active || registration.active.state !== 'activated') return false;
      const names = (await caches.keys()).filter((name) => !name.startsWith('keilo pages '));
      return names.length === 1 && (await (await caches.open(names[0])).keys()).length === count;
    };
    while (!await whole()) await new Promise((resolve) => setTimeout(resolve, 20));
  }, files.length - 1);
  const installedMs = Date.now() - started;
  // Anything still on its way (an icon, the manifest) arrives.
  await page.waitForTimeout(1000);
  const first = sentSoFar();
  const firstAnswers = [...answers];
  answers.length = 0;
  await page.goto(url);
  // The browser asks for the worker's script again a moment after the page.
  const checkBy = Date.now() + 10000;
  while (!answers.some((answer) => answer.startsWith('/sw.js ')) && Date.now() < checkBy) await page.waitForTimeout(100);
  await page.waitForTimeout(500);
  const second = sentSoFar() - first;
  await context.close();
  return { first, firstAnswers, installedMs, second, secondAnswers: [...answers] };
}

const visits = [];
for (let i = 0; i < VISITS; ++i) visits.push(await visitTwice());
await browser.close();
server.close();

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const ratios = visits.map((visit) => visit.first / bundle).sort((a, b) => a - b);
const median = ratios[Math.floor(ratios.length / 2)];
console.log(`first visit: the server sent ${visits.map((visit) => kb(visit.first)).join(', ')} for a bundle of ${kb(bundle)}` +
  ` (the offline copy whole after ${visits.map((visit) => visit.installedMs).join(', ')} ms)`);
console.log(`first visit: answers ${visits[0].firstAnswers.join(', ')}`);
console.log(`first visit: median ${median.toFixed(2)}x the bundle, ${median <= LIMIT ? 'within' : 'OVER'} the ${LIMIT}x it keeps to`);
console.log(`second visit: the server sent ${visits.map((visit) => kb(visit.second)).join(', ')}; ` +
  `answers ${visits[0].secondAnswers.join(', ')}`);
