// What the browser tests, the screenshot and the timing script share: the built page
// served from a local origin, and Debian's headless Chromium driven by playwright-core.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { engineInNode as engineIn } from '../node-engine.mjs';

export { png } from '../node-engine.mjs';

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
  '.webmanifest': 'application/manifest+json',
};

// A static server for the page folder on 127.0.0.1; `served` lists every path asked for
// and `sizes` the bytes sent for each. `cacheControl` is sent with every file, as a host
// may send it.
export async function servePage(dir = PAGE_DIR, { cacheControl } = {}) {
  const served = [];
  const sizes = new Map();
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    served.push(path);
    const file = join(dir, normalize(path === '/' ? '/index.html' : path));
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream',
        ...(cacheControl ? { 'cache-control': cacheControl } : {}) });
      sizes.set(path, body.length);
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  // Closing drops open connections too, so a page can find its origin gone at once.
  return { origin, served, sizes, close: () => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  }) };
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
// Service workers are blocked unless `offline` asks for them, as requests they answer
// would pass the listing by.
export async function openPage(browser, origin, { cores, viewport = { width: 1280, height: 800 }, phone = false, colorScheme = 'light', reducedMotion, offline = false } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport, hasTouch: phone, isMobile: phone,
    deviceScaleFactor: phone ? 2 : 1, colorScheme, reducedMotion, serviceWorkers: offline ? 'allow' : 'block' });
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

// For a test file: the page served and a browser, started before its tests and closed
// after them, as `site.server` and `site.browser`.
export function servedSite() {
  const site = {};
  before(async () => {
    site.server = await servePage();
    site.browser = await launchBrowser();
  });
  after(async () => {
    await site.browser?.close();
    await site.server?.close();
  });
  return site;
}

// use(page) on a fresh page of the site (openPage's options), closed after it; no script
// error may have happened on the page.
export async function withPageOf(site, options, use) {
  const opened = await openPage(site.browser, site.server.origin, options);
  try {
    await use(opened.page);
    assert.deepEqual(opened.errors, [], 'no script error on the page');
  } finally {
    await opened.context.close();
  }
}

// The page's answer to the latest choice, whole: searched, the screen offered and the
// eight best open to choose from.
export const answeredWhole = (page) => page.waitForSelector(`body[data-busy="false"] ${SCREEN_LINK}`)
  .then(() => page.waitForSelector('#alternatives:not([inert]) .alternative >> nth=7'));

// `promise`, whose timeout, if it has one, says what was waited for.
export async function named(what, promise) {
  try {
    return await promise;
  } catch (error) {
    if (error.name === 'TimeoutError') {
      throw new Error(`timed out waiting for ${what}: ${error.message.split('\n')[0]}`);
    }
    throw error;
  }
}

// `promise`, or a failure naming `what` when it has not settled within `timeout` ms.
export function within(what, promise, timeout = 30000) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Waits until fn(arg) holds in the page; a timeout names `what`.
export const waitUntil = (page, what, fn, arg, timeout = 30000) => named(what, page.waitForFunction(fn, arg, { timeout }));

// Waits until check() (run here, not in the page) holds; a timeout names `what`.
export async function eventually(what, check, timeout = 30000) {
  for (const end = Date.now() + timeout; !(await check());) {
    if (Date.now() > end) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// How many answers the page has laid out since it opened (a search's screen and its eight
// best), and a wait for the next one once nothing else is under way: no file opening, no
// framing on its way to a search, no search. What was asked before the wait has its answer
// then, however the page was loaded.
export const answerCount = (page) => page.evaluate(() => Number(document.body.dataset.answers || 0));
export const answeredAfter = (page, count) => waitUntil(page, `an answer after the page's ${count}th, with nothing under way`,
  (n) => {
    const { answers, busy, framing, opening } = document.body.dataset;
    return Number(answers || 0) > n && busy !== 'true' && framing !== 'true' && opening !== 'true';
  }, count);

// The screen link's bytes, once the result is ready.
export async function downloadOf(page, selector) {
  const link = page.locator(selector);
  await named(`the link ${selector}`, link.waitFor({ state: 'attached' }));
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

export const SCREEN_LINK = 'a[download$=".scr"][href]';

export async function chooseFile(page, name, buffer, mimeType = 'application/octet-stream') {
  await page.locator('input[type="file"]').first().setInputFiles({ name, mimeType, buffer });
}

// The built page's engine under node.
export const engineInNode = (dir = PAGE_DIR) => engineIn(dir);
