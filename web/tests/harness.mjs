// What the browser tests, the screenshot and the timing script share: the built page
// served from a local origin, and Debian's headless Chromium driven by playwright-core.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { deflateSync } from 'node:zlib';

// playwright-core lives in the build tree, where the web build's npm ci puts it, not beside
// these sources.
const NODE_MODULES = process.env.SCREENCONV_NODE_MODULES || fileURLToPath(new URL('../../build/web/node/node_modules', import.meta.url));
const requireModule = createRequire(join(NODE_MODULES, '..', 'package.json'));
const { chromium } = requireModule('playwright-core');

// axe-core's script, to run inside the page for its accessibility checks.
export const axeSource = () => requireModule('axe-core').source;

export const PAGE_DIR = process.env.SCREENCONV_PAGE || fileURLToPath(new URL('../../build/web/page', import.meta.url));
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium-headless-shell';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.ppm': 'image/x-portable-pixmap',
  '.png': 'image/png',
};

// A static server for the page folder on 127.0.0.1; `served` lists every path asked for
// and `sizes` the bytes sent for each.
export async function servePage(dir = PAGE_DIR) {
  const served = [];
  const sizes = new Map();
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    served.push(path);
    const file = join(dir, normalize(path === '/' ? '/index.html' : path));
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' });
      sizes.set(path, body.length);
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, served, sizes, close: () => new Promise((resolve) => server.close(resolve)) };
}

export function launchBrowser() {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');  // the sandbox refuses to start as root
  }
  return chromium.launch({ executablePath: CHROMIUM, args });
}

// A fresh page on the served site. Every request the page or its workers make is listed
// in `requests`; one for any other origin is refused. `cores` pins the number of cores the
// page believes it has, and so its number of workers; `phone` makes it a touch screen.
export async function openPage(browser, origin, { cores, viewport = { width: 1280, height: 800 }, phone = false, colorScheme = 'light', reducedMotion } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport, hasTouch: phone, isMobile: phone,
    deviceScaleFactor: phone ? 2 : 1, colorScheme, reducedMotion, serviceWorkers: 'block' });
  const requests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    requests.push(url);
    return url.startsWith(`${origin}/`) || url.startsWith('blob:') || url.startsWith('data:')
      ? route.continue() : route.abort();
  });
  const page = await context.newPage();
  if (cores) {
    await page.addInitScript((n) => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => n }), cores);
  }
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(`${origin}/`);
  await page.waitForSelector('body[data-ready="true"]');
  return { context, page, requests, errors };
}

// The screen link's bytes, once the result is ready.
export async function downloadOf(page, selector) {
  const link = page.locator(selector);
  await link.waitFor({ state: 'attached' });
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

export const SCREEN_LINK = 'a[download$=".scr"][href]';

// A small PNG file: width x height pixels of 8-bit RGB from pixel(x, y) -> [r, g, b].
export function png(width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0, at = 0; y < height; ++y) {
    raw[at++] = 0;  // no filter
    for (let x = 0; x < width; ++x, at += 3) {
      raw.set(pixel(x, y), at);
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) {
      c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    }
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB, deflate, no filter, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export async function chooseFile(page, name, buffer, mimeType = 'application/octet-stream') {
  await page.locator('input[type="file"]').first().setInputFiles({ name, mimeType, buffer });
}

// The page's engine under node. Its loader is an ES module for the browser whose body is
// the compiler's plain script; node runs that body as a CommonJS module of its own.
export async function engineInNode(dir = PAGE_DIR) {
  const { openEngine } = await import(pathToFileURL(join(dir, 'binding.js')).href);
  const script = (await readFile(join(dir, 'engine.js'), 'latin1')).replace(/^export default createEngine;$/m, '');
  const scratch = await mkdtemp(join(tmpdir(), 'screenconv-engine-'));
  try {
    await writeFile(join(scratch, 'engine.cjs'), script, 'latin1');
    const createEngine = createRequire(import.meta.url)(join(scratch, 'engine.cjs'));
    return { engine: await openEngine(createEngine, { wasmBinary: await readFile(join(dir, 'engine.wasm')) }), createEngine };
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
}
