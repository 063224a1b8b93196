// Makes docs/web-page.png, the README's picture of the web page with the bundled sample
// converted, in headless Chromium. Build the page first (cmake --workflow --preset web),
// then: node docs/make-web-screenshot.mjs
import { fileURLToPath } from 'node:url';
import { SCREEN_LINK, launchBrowser, openPage, servePage } from '../web/tests/harness.mjs';

const out = fileURLToPath(new URL('web-page.png', import.meta.url));
const server = await servePage();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, server.origin, { viewport: { width: 1360, height: 900 } });
  await page.click('#sample');
  await page.waitForSelector(SCREEN_LINK);
  await page.waitForSelector('a[download$="-4x.png"][href]');
  // The time taken differs from run to run; the picture should not.
  await page.$eval('#progress-text', (text) => { text.textContent = '1302 of 1302 sets scored'; });
  await page.locator('#result .pictures').scrollIntoViewIfNeeded();
  await page.screenshot({ path: out, fullPage: true, animations: 'disabled' });
} finally {
  await browser.close();
  await server.close();
}
console.log(`wrote ${out}`);
