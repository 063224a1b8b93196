// The web page in headless Chromium: time from choosing the bundled sample to the ready
// screen file, from a brightness slider released to the new screen file, and what a first
// visit downloads; and, in the same run, native screenpick on the sample with the same
// brightness. Build the page and the tools first (cmake --workflow --preset web and
// --preset default), then: node bench/web_time_to_result.mjs [RUNS] [CORES]
//
// Each run opens the page afresh and waits until its workers are ready, as a visitor who
// has the page open does, then clicks "Try the sample". CORES pins how many cores the page
// believes it has (default: what the browser reports). SCREENPICK names the native tool
// (default: build/default/bin/screenpick).
import { execFileSync } from 'node:child_process';
import { gzipSync } from 'node:zlib';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PAGE_DIR, SCREEN_LINK, launchBrowser, openPage, servePage } from '../web/tests/harness.mjs';

const runs = Number(process.argv[2] || 9);
const cores = process.argv[3] ? Number(process.argv[3]) : undefined;
const server = await servePage();
const browser = await launchBrowser();
const times = [];
const slider_times = [];
const native_times = [];
const BRIGHTNESS = 20;
const screenpick = process.env.SCREENPICK || fileURLToPath(new URL('../build/default/bin/screenpick', import.meta.url));
const sample = fileURLToPath(new URL('../examples/astronaut.ppm', import.meta.url));
let page_files = [];
try {
  for (let run = 0; run < runs + 1; ++run) {
    const { context, page } = await openPage(browser, server.origin, { cores });
    if (run === 0) {
      page_files = [...server.sizes.keys()];
    }
    // Timed inside the page, from the click to the moment the screen link gets its file.
    const elapsed = await page.evaluate((link) => new Promise((resolve) => {
      const started = performance.now();
      const observer = new MutationObserver(() => {
        if (document.querySelector(link)) {
          observer.disconnect();
          resolve(performance.now() - started);
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      document.querySelector('#sample').click();
    }), SCREEN_LINK);
    // A slider moved and released: from its change to the new screen file's link.
    const slid = await page.evaluate(([link, value]) => new Promise((resolve) => {
      const before = document.querySelector(link).href;
      const range = document.querySelector('#brightness-range');
      const started = performance.now();
      const observer = new MutationObserver(() => {
        const now = document.querySelector(link);
        if (now && now.href !== before) {
          observer.disconnect();
          resolve(performance.now() - started);
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      range.value = String(value);
      range.dispatchEvent(new Event('change', { bubbles: true }));
    }), [SCREEN_LINK, BRIGHTNESS]);
    if (run > 0) {
      times.push(elapsed);  // the first run only warms up
      slider_times.push(slid);
    }
    await context.close();
    if (existsSync(screenpick)) {
      const started = performance.now();
      execFileSync(screenpick, ['-q', '-n', '--brightness', String(BRIGHTNESS), sample]);
      if (run > 0) {
        native_times.push(performance.now() - started);
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
}
function report(what, list) {
  list.sort((a, b) => a - b);
  const median = list[Math.floor(list.length / 2)];
  console.log(`${what}, ${list.length} runs: median ${median.toFixed(0)} ms, fastest ${list[0].toFixed(0)} ms, slowest ${list[list.length - 1].toFixed(0)} ms`);
}
report('time to result', times);
report(`brightness slider released (${BRIGHTNESS}) to the new screen file`, slider_times);
if (native_times.length > 0) {
  report(`native screenpick -n --brightness ${BRIGHTNESS} on the sample, whole process`, native_times);
}
let raw = 0;
let gzipped = 0;
for (const path of page_files) {
  const bytes = readFileSync(join(PAGE_DIR, path === '/' ? 'index.html' : path));
  raw += bytes.length;
  gzipped += gzipSync(bytes, { level: 9 }).length;
  console.log(`  ${path.padEnd(16)} ${String(bytes.length).padStart(8)} bytes`);
}
console.log(`page download before the sample: ${raw} bytes, ${gzipped} gzipped (the sample itself: 192015 bytes)`);
