// The web page in headless Chromium, opening costly files: what the browser's processes
// hold (their proportional set size, summed) and how many workers the page runs, and the
// longest the page's own thread is held while a large picture decodes. Build the page
// first (cmake --workflow --preset web), then: node bench/web_opening.mjs
// SCREENCONV_PAGE names another build of the page to measure (default build/web/page), so
// that two builds can be set side by side.
//
// 1. Eight 50-megapixel PNG files (all black, 146 KB each) chosen 50 ms apart: the memory
//    and workers at their peak, and once the last one's answer is laid out and the page
//    has settled.
// 2. A 1080-byte run-length BMP claiming 16384 × 16384 pixels: the time to its refusal,
//    and the memory at its peak.
// 3. A 49-megapixel PNG: the longest gap between the ticks of a 20 ms timer on the page's
//    thread, from the choice until the search is under way.
import { readFileSync, readdirSync } from 'node:fs';
import { PAGE_DIR, chooseFile, launchBrowser, openPage, png, servePage } from '../web/tests/harness.mjs';

// The proportional set size of every process below this one (the browser and its
// helpers), in MB.
function browserMegabytes() {
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => pid !== process.pid && (parents.get(pid) === process.pid || (parents.has(pid) && below(parents.get(pid))));
  let kilobytes = 0;
  for (const pid of parents.keys()) {
    if (below(pid)) {
      try {
        kilobytes += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'))[1]);
      } catch {
        // ended meanwhile
      }
    }
  }
  return kilobytes / 1024;
}

// Samples the browser's memory every 50 ms until stop() gives the peak.
function watchMemory() {
  let peak = browserMegabytes();
  const timer = setInterval(() => { peak = Math.max(peak, browserMegabytes()); }, 50);
  return () => {
    clearInterval(timer);
    return Math.max(peak, browserMegabytes());
  };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const server = await servePage();
const browser = await launchBrowser();
console.log(`page: ${PAGE_DIR}`);
try {
  {
    const { context, page } = await openPage(browser, server.origin, { cores: 4 });
    const black = png(7071, 7071, () => [0, 0, 0]);
    await pause(1000);
    const idle = browserMegabytes();
    const stop = watchMemory();
    let mostWorkers = page.workers().length;
    const counting = setInterval(() => { mostWorkers = Math.max(mostWorkers, page.workers().length); }, 20);
    for (let i = 0; i < 8; ++i) {
      await chooseFile(page, `black-${i}.png`, black, 'image/png');
      await pause(50);
    }
    // The last file's screen (the link waits for every earlier build of the page too).
    await page.waitForSelector('a[download="black-7.scr"][href]', { timeout: 120000 });
    await pause(3000);  // for workers ended and memory given back
    clearInterval(counting);
    console.log(`eight 50 MP PNGs 50 ms apart: ${idle.toFixed(0)} MB before; peak ${stop().toFixed(0)} MB and ${mostWorkers} workers;`
      + ` settled ${browserMegabytes().toFixed(0)} MB and ${page.workers().length} workers`);
    await context.close();
  }
  {
    const { context, page } = await openPage(browser, server.origin);
    const file = Buffer.alloc(1080);
    file.write('BM', 0, 'latin1');
    file.writeUInt32LE(1080, 2);
    file.writeUInt32LE(54, 10);
    file.writeUInt32LE(40, 14);
    file.writeInt32LE(16384, 18);
    file.writeInt32LE(16384, 22);
    file.writeUInt16LE(1, 26);
    file.writeUInt16LE(8, 28);
    file.writeUInt32LE(1, 30);  // run-length coded
    await pause(1000);
    const before = browserMegabytes();
    const stop = watchMemory();
    const started = performance.now();
    await chooseFile(page, 'claims.bmp', file);
    await page.waitForSelector('#message:not([hidden])', { timeout: 60000 });
    const seconds = (performance.now() - started) / 1000;
    console.log(`a 1080-byte RLE BMP claiming 16384 x 16384: answered in ${seconds.toFixed(2)} s; ${before.toFixed(0)} MB before, peak ${stop().toFixed(0)} MB:`
      + ` ${await page.textContent('#message')}`);
    await context.close();
  }
  {
    const { context, page } = await openPage(browser, server.origin);
    await page.evaluate(() => {
      window.gaps = [];
      let last = performance.now();
      const ticker = setInterval(() => {
        const now = performance.now();
        window.gaps.push(now - last);
        last = now;
        if (document.body.dataset.busy === 'true') {
          clearInterval(ticker);
          window.watched = true;
        }
      }, 20);
    });
    await chooseFile(page, 'slow.png', png(7000, 7000, () => [40, 80, 120]), 'image/png');
    await page.waitForFunction(() => window.watched, null, { timeout: 120000 });
    const gaps = await page.evaluate(() => window.gaps);
    console.log(`a 49 MP PNG opened: the page's thread watched for ${gaps.reduce((a, b) => a + b, 0).toFixed(0)} ms,`
      + ` its longest gap ${Math.max(...gaps).toFixed(0)} ms (a 20 ms timer)`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
