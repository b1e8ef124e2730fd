// SPDX-License-Identifier: GPL-2.0-or-later
// The game's offline copy: every file the page loads, checked against the
// hashes of the build, and kept in a cache of the build's own. Installing
// asks the server only whether the browser's copies of the files the page
// has just loaded are still current, so a first visit downloads the game
// once. A page runs the files of one build: the build whose index.html it
// was given, kept until no page of it is left. A new build's worker takes
// over at once and serves the next load; until then its cache counts as a
// page of its own, which the last build's worker keeps. Where the storage
// holds one build only, the new build's takes the place of the others. The
// build writes BUILD (service-worker-writer.mjs).
'use strict';

const BUILD = KEILO_BUILD;
// Copies of the game at other paths of the same host keep caches of theirs.
const SCOPE = new URL(self.registration.scope);
const CACHE_PREFIX = `keilo ${SCOPE.href} `;
const CACHE = CACHE_PREFIX + BUILD.version;
// Which build each page runs, by the page's client id, for every worker of
// these builds: {build, since, seen}, where seen says that the page has
// asked for a file, so that it was running then.
const PAGES = `keilo pages ${SCOPE.href}`;
// A page that has not asked for a file yet may still be starting, when the
// list of running pages does not show it, and an install still running;
// after this long (as long as browsers let an install run) they are given
// up.
const PAGE_START_MS = 5 * 60 * 1000;

// Workers of two builds may run at once, the old one still answering a page
// it began while the new one takes over: one at a time they give a page its
// build and delete the builds no page runs.
const exclusive = (task) => (self.navigator.locks ? self.navigator.locks.request(PAGES, task) : task());

// The record that stands for this build's install, as for a page.
const INSTALL = `build ${BUILD.version}`;

const pageKey = (clientId) => new URL(`.keilo-page/${encodeURIComponent(clientId)}`, SCOPE).href;

// Deletes a build's cache, its entries first: a deleted cache keeps its
// room until the browser collects its last handle, its deleted entries not.
async function dropCache(name) {
  const cache = await caches.open(name);
  for (const request of await cache.keys()) await cache.delete(request);
  await caches.delete(name);
}

// A file that does not match its hash (a host halfway through an update)
// fails the install: the last build stays until the next visit tries again.
// Storage too small for this build beside the others makes room once by
// dropping them: a page of theirs that still needs a file is told that its
// build is gone.
async function fillCache(again) {
  const cache = await exclusive(async () => {
    await recordPage(INSTALL, { build: BUILD.version, since: Date.now(), install: true });
    return caches.open(CACHE);
  });
  const failed = (await Promise.allSettled(BUILD.files.map(async ({ path, integrity }) => {
    const response = await fetch(new Request(path, { cache: 'no-cache', integrity }));
    if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
    await cache.put(path, response);
  }))).find((result) => result.reason);
  if (!failed) return;
  await dropCache(CACHE);
  if (again || failed.reason.name !== 'QuotaExceededError') throw failed.reason;
  await exclusive(async () => {
    for (const name of await caches.keys()) if (name.startsWith(CACHE_PREFIX)) await dropCache(name);
  });
  await fillCache(true);
}

// A page's record, or null for none or one that cannot be read.
const readPage = (answer) => (answer ? answer.json().catch(() => null) : null);

async function pageOf(clientId) {
  if (!clientId) return null;
  return readPage(await caches.match(pageKey(clientId), { cacheName: PAGES }));
}

async function recordPage(clientId, page) {
  const pages = await caches.open(PAGES);
  await pages.put(pageKey(clientId), new Response(JSON.stringify(page), { headers: { 'Content-Type': 'application/json' } }));
}

// The pages this worker has given a build, known before their record is
// written.
const pagesGiven = new Map();

// Forgets the pages that are gone and deletes the caches of builds that no
// page runs any more, nor an install; an install begun before this build's
// is over.
const forgetOldBuilds = () => exclusive(async () => {
  const running = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: 'all' })).map((c) => c.id));
  const pages = await caches.open(PAGES);
  const mine = await readPage(await pages.match(pageKey(INSTALL)));
  const kept = new Set([CACHE]);
  for (const request of await pages.keys()) {
    const id = decodeURIComponent(request.url.slice(pageKey('').length));
    const page = await readPage(await pages.match(request));
    const over = page && page.install && mine && page.since < mine.since;
    if (page && !over && (running.has(id) || (!page.seen && Date.now() - page.since < PAGE_START_MS))) {
      kept.add(CACHE_PREFIX + page.build);
    } else {
      pagesGiven.delete(id);
      await pages.delete(request);
    }
  }
  for (const name of await caches.keys()) {
    if (name.startsWith(CACHE_PREFIX) && !kept.has(name)) await dropCache(name);
  }
});

self.addEventListener('install', (event) => {
  event.waitUntil(fillCache().then(() => self.skipWaiting()));
});

// An installed worker of a new build takes over once the last build's has
// no event left, which the browser then stops. A page's request during that
// stop starts the last one again, and Chromium then puts the hand-over off
// until the restarted worker has been idle for its whole idle time (half a
// minute; for ever while a debugger is attached). So the last build's
// worker, asked for anything while a new one waits, has that one skip
// waiting again, which starts the hand-over anew once it is idle.
const TAKE_OVER = 'keilo: take over';

self.addEventListener('message', (event) => {
  if (event.data === TAKE_OVER) event.waitUntil(self.skipWaiting());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(forgetOldBuilds().finally(() => self.clients.claim()));
});

// A new page gets this build's index.html and runs this build from then on.
// The answer goes at once; the record is written before any worker may
// forget a build again.
function openPage(event, key) {
  return new Promise((respond, fail) => {
    event.waitUntil(exclusive(async () => {
      const cached = await caches.match(key, { cacheName: CACHE });
      const id = event.resultingClientId;
      if (!cached || !id) {
        respond(cached || fetch(event.request));
        return;
      }
      const page = { build: BUILD.version, since: Date.now(), seen: false };
      pagesGiven.set(id, page);
      respond(cached);
      await recordPage(id, page);
    }).catch(fail).then(forgetOldBuilds));
  });
}

// A page's file comes from its build's cache; a page whose build is gone
// is told so (410) rather than given another build's file. A page that came
// from the network (the first visit, before this worker took it over) goes
// on with the network, and the cache stands in when that fails.
async function pageFile(event, key) {
  const page = pagesGiven.get(event.clientId) || await pageOf(event.clientId);
  if (!page) {
    const answer = await fetch(event.request).catch(() => null);
    return (answer && answer.ok ? answer : await caches.match(key, { cacheName: CACHE })) || answer || Response.error();
  }
  if (!page.seen) {
    page.seen = true;
    event.waitUntil(exclusive(() => recordPage(event.clientId, page)).then(forgetOldBuilds));
  }
  // A file missing from this build's own cache may still come from the
  // network as long as it is this build's.
  const file = page.build === BUILD.version && BUILD.files.find(({ path }) => new URL(path, SCOPE).href === key);
  return (await caches.match(key, { cacheName: CACHE_PREFIX + page.build })) ||
    (file ? fetch(key, { integrity: file.integrity }) : Promise.reject()).catch(() => new Response(null, { status: 410 }));
}

// The page's files, whatever their query; the folder itself is its
// index.html. Anything else goes to the network.
self.addEventListener('fetch', (event) => {
  const waiting = self.registration.waiting;
  if (waiting) waiting.postMessage(TAKE_OVER);
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== SCOPE.origin || !url.pathname.startsWith(SCOPE.pathname)) {
    return;
  }
  const key = url.pathname === SCOPE.pathname ? new URL('index.html', SCOPE).href : url.origin + url.pathname;
  event.respondWith(event.request.mode === 'navigate' ? openPage(event, key) : pageFile(event, key));
});
