// Keeps the whole site on this computer after the first visit, so the page loads and
// converts with the network gone. Each build has a cache of its own, named by a digest of
// the site's files, and a page runs one build's files from start to end: a new build fills
// its cache from the server (never from the browser's HTTP cache, which may still hold the
// old build's files) and then waits until no page of the old one is open, or until a page
// asks it to take over and reloads.
const VERSION = '@SITE_VERSION@';
const FILES = [@SITE_FILES@];
const CACHE = `screenconv-${VERSION}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(['./', ...FILES].map((file) => new Request(file, { cache: 'reload' })))));
});

self.addEventListener('message', (event) => {
  if (event.data?.type === 'take-over') {
    self.skipWaiting();
  }
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((key) => key.startsWith('screenconv-') && key !== CACHE).map((key) => caches.delete(key)))));
});

// The site's own files from the cache; anything else goes to the network as it would.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) {
    return;
  }
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((cached) => cached || fetch(event.request)));
});
