#!/usr/bin/env node
// SPDX-License-Identifier: GPL-2.0-or-later
// Serves the browser build on localhost, for playing and for the browser
// tests: node scripts/serve-web.mjs [DIRECTORY [PORT]]
import { createHash } from 'node:crypto';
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
// script is looked at anew on every visit; the validators make that check
// cost no more than the headers when nothing changed. Browsers take a
// service worker only with a JavaScript type, which nosniff keeps them from
// guessing.
const HEADERS = { 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' };

// Errors that say the file is not there. Any other failure to read a file
// that is there (out of file handles, an I/O error) is the server's for
// the moment: 503, which a later request may well not meet.
const MISSING = new Set(['ENOENT', 'ENOTDIR', 'EISDIR', 'ELOOP', 'ENAMETOOLONG']);

// The path under `base` that a request's path names, or null for a path
// that is malformed or leads outside it.
function pathFor(base, url) {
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

// The contents of `file` and when it last changed, once its links lead to
// a file inside `realBase`; a file outside counts as missing.
async function readInside(realBase, file) {
  const real = await fs.promises.realpath(file);
  if (!real.startsWith(realBase + path.sep)) throw Object.assign(new Error(`${file} leads outside`), { code: 'ENOENT' });
  const handle = await fs.promises.open(real, 'r');
  try {
    const stats = await handle.stat();
    if (!stats.isFile()) throw Object.assign(new Error(`${file} is no file`), { code: 'EISDIR' });
    return { data: await handle.readFile(), modified: stats.mtime };
  } finally {
    await handle.close();
  }
}

// Whether the browser's copy, named by its validators, is the one served.
function unchanged(request, etag, modified) {
  const tags = request.headers['if-none-match'];
  if (tags !== undefined) {
    return tags.trim() === '*' || tags.split(',').some((tag) => tag.trim().replace(/^W\//, '') === etag);
  }
  const since = Date.parse(request.headers['if-modified-since'] ?? '');
  return Math.floor(modified.getTime() / 1000) * 1000 <= since;
}

// Resolves to the listening server; port 0 takes any free port.
export async function serveDirectory(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  const realBase = await fs.promises.realpath(base);
  const server = http.createServer(async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = pathFor(base, request.url);
    const type = file && TYPES[path.extname(file)];
    if (!type) {
      response.writeHead(404).end();
      return;
    }
    let found;
    try {
      found = await readInside(realBase, file);
    } catch (error) {
      response.writeHead(MISSING.has(error.code) ? 404 : 503).end();
      return;
    }
    const { data, modified } = found;
    const etag = `"${createHash('sha256').update(data).digest('base64url').slice(0, 27)}"`;
    const validators = { ETag: etag, 'Last-Modified': modified.toUTCString() };
    if (unchanged(request, etag, modified)) {
      response.writeHead(304, { ...HEADERS, ...validators }).end();
      return;
    }
    response.writeHead(200, { ...HEADERS, ...validators, 'Content-Type': type, 'Content-Length': data.length });
    response.end(request.method === 'HEAD' ? undefined : data);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  return server;
}

// The port of the command line: a decimal number of 1 to 65535.
function portOf(text) {
  const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : 0;
  return port >= 1 && port <= 65535 ? port : null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const given = process.argv.slice(2);
  const refuse = (message, status) => {
    console.error(`serve-web: ${message}`);
    process.exit(status);
  };
  const usage = 'usage: serve-web.mjs [DIRECTORY [PORT]]';
  if (given.includes('--help') || given.includes('-h')) {
    console.log(`${usage}\nServes the browser build in DIRECTORY (build-web) at http://127.0.0.1:PORT/ (8000).`);
    process.exit(0);
  }
  // A folder whose name begins with a dash goes as ./-name.
  const option = given.find((argument) => argument.startsWith('-'));
  if (option !== undefined) refuse(`no option ${JSON.stringify(option)}: ${usage}`, 2);
  if (given.length > 2) refuse(usage, 2);
  const [root = 'build-web', portText = '8000'] = given;
  const port = portOf(portText);
  if (port === null) refuse(`${JSON.stringify(portText)} is not a port: give a decimal number of 1 to 65535`, 2);
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    refuse(`no ${path.join(root, 'index.html')}; build it with make web`, 1);
  }
  const host = '127.0.0.1';
  try {
    await serveDirectory(root, port, host);
  } catch (error) {
    refuse(error.code === 'EADDRINUSE' ? `port ${port} is in use on ${host}: give another with PORT=N`
      : `cannot listen on ${host}:${port}: ${error.message}`, 1);
  }
  console.log(`Keilo: http://${host}:${port}/ (Ctrl+C stops)`);
}
