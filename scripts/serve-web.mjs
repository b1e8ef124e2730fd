#!/usr/bin/env node
// Serves the browser build on localhost, for playing and for the browser
// tests: node scripts/serve-web.mjs [DIRECTORY [PORT]]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Resolves to the listening server; port 0 takes any free port.
export function serveDirectory(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(base, urlPath.endsWith('/') ? urlPath + 'index.html' : urlPath);
    const type = TYPES[path.extname(file)];
    if (!file.startsWith(base + path.sep) || !type || request.method !== 'GET') {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': type, 'Content-Length': data.length, 'Cache-Control': 'no-cache' });
      response.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] || 8000);
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve-web: no ${path.join(root, 'index.html')}; build it with make web`);
    process.exit(1);
  }
  const server = await serveDirectory(root, port);
  console.log(`Keilo: http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
