// The web page in headless Chromium: time from choosing the bundled sample to the ready
// screen file, and what a first visit downloads. Build the page first
// (cmake --workflow --preset web), then: node bench/web_time_to_result.mjs [RUNS] [CORES]
//
// Each run opens the page afresh and waits until its workers are ready, as a visitor who
// has the page open does, then clicks "Try the sample". CORES pins how many cores the page
// believes it has (default: what the browser reports).
import { gzipSync } from 'node:zlib';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PAGE_DIR, SCREEN_LINK, launchBrowser, openPage, servePage } from '../web/tests/harness.mjs';

const runs = Number(process.argv[2] || 9);
const cores = process.argv[3] ? Number(process.argv[3]) : undefined;
const server = await servePage();
const browser = await launchBrowser();
const times = [];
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
    if (run > 0) {
      times.push(elapsed);  // the first run only warms up
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`time to result, ${runs} runs: median ${median.toFixed(0)} ms, fastest ${times[0].toFixed(0)} ms, slowest ${times[times.length - 1].toFixed(0)} ms`);
let raw = 0;
let gzipped = 0;
for (const path of page_files) {
  const bytes = readFileSync(join(PAGE_DIR, path === '/' ? 'index.html' : path));
  raw += bytes.length;
  gzipped += gzipSync(bytes, { level: 9 }).length;
  console.log(`  ${path.padEnd(16)} ${String(bytes.length).padStart(8)} bytes`);
}
console.log(`page download before the sample: ${raw} bytes, ${gzipped} gzipped (the sample itself: 192015 bytes)`);
