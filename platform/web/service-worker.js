// The game's offline copy: every file the page loads, fetched once when this
// worker installs, checked against the hashes of the build, and kept in a
// cache of the build's own. A new build's worker takes over at once and
// deletes the last build's cache; the page that is running has loaded all
// it needs already. The build writes BUILD (service-worker-writer.mjs).
'use strict';

const BUILD = KEILO_BUILD;
// Copies of the game at other paths of the same host keep caches of theirs.
const SCOPE = new URL(self.registration.scope);
const CACHE_PREFIX = `keilo ${SCOPE.href} `;
const CACHE = CACHE_PREFIX + BUILD.version;

// A file that does not match its hash (a host halfway through an update)
// fails the install: the last build stays until the next visit tries again.
async function fillCache() {
  const cache = await caches.open(CACHE);
  try {
    await Promise.all(BUILD.files.map(async ({ path, integrity }) => {
      const response = await fetch(new Request(path, { cache: 'reload', integrity }));
      if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
      await cache.put(path, response);
    }));
  } catch (error) {
    await caches.delete(CACHE);
    throw error;
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(fillCache().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(CACHE_PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The page's files come from the cache, whatever their query; the folder
// itself is its index.html. Anything else goes to the network.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== SCOPE.origin || !url.pathname.startsWith(SCOPE.pathname)) {
    return;
  }
  const key = url.pathname === SCOPE.pathname ? new URL('index.html', SCOPE).href : url.origin + url.pathname;
  event.respondWith((async () => {
    const cached = await caches.match(key, { cacheName: CACHE });
    return cached || fetch(event.request);
  })());
});
