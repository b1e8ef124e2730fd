#!/usr/bin/env node
// Serves the browser build on localhost, for playing and for the browser
// tests: node scripts/serve-web.mjs [DIRECTORY [PORT]]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The types of the build's own files; anything else in the folder (the
// build system's) is not served.
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Every answer is checked with the server before it is used from the HTTP
// cache, so a new build shows on the next load, and a service worker's
// script is looked at anew on every visit. Browsers take a service worker
// only with a JavaScript type, which nosniff keeps them from guessing.
const HEADERS = { 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' };

// The file under `base` that a request's path names, or null for a path
// that is malformed or leads outside it.
function fileFor(base, url) {
  let urlPath;
  try {
    urlPath = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (urlPath.includes('\0')) return null;
  const file = path.join(base, urlPath.endsWith('/') ? urlPath + 'index.html' : urlPath);
  return file.startsWith(base + path.sep) ? file : null;
}

// Resolves to the listening server; port 0 takes any free port.
export function serveDirectory(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = fileFor(base, request.url);
    const type = file && TYPES[path.extname(file)];
    if (!type) {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { ...HEADERS, 'Content-Type': type, 'Content-Length': data.length });
      response.end(request.method === 'HEAD' ? undefined : data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] || 'build-web';
  const port = process.argv[3] === undefined ? 8000 : Number(process.argv[3]);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve-web: ${process.argv[3]} is not a port number`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve-web: no ${path.join(root, 'index.html')}; build it with make web`);
    process.exit(1);
  }
  const server = await serveDirectory(root, port);
  console.log(`Keilo: http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
