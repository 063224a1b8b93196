// Makes docs/web-page.png and docs/web-page-phone.png, the README's pictures of the web
// page with the bundled sample converted and the controls open, in headless Chromium at a laptop's and a
// phone's size. Build the page first (cmake --workflow --preset web), then:
// node docs/make-web-screenshot.mjs
import { fileURLToPath } from 'node:url';
import { SCREEN_LINK, launchBrowser, openPage, servePage } from '../web/tests/harness.mjs';

const shots = [
  { file: 'web-page.png', viewport: { width: 1280, height: 800 } },
  { file: 'web-page-phone.png', viewport: { width: 390, height: 844 }, phone: true },
];
const server = await servePage();
const browser = await launchBrowser();
try {
  for (const { file, viewport, phone } of shots) {
    const out = fileURLToPath(new URL(file, import.meta.url));
    const { page, context } = await openPage(browser, server.origin, { viewport, phone });
    await page.click('#sample');
    await page.waitForSelector(SCREEN_LINK);
    await page.waitForSelector('a[download$="-4x.png"][href]');
    await page.locator('.alternative').nth(7).waitFor();
    // Tuning as a visitor does: the picture and dithering controls open, the brightness
    // slider in sight.
    await page.click('summary:text("Picture")');
    await page.click('summary:text("Dithering")');
    await page.locator('#brightness-range').scrollIntoViewIfNeeded();
    // The time taken differs from run to run; the picture should not.
    await page.$eval('#progress-text', (text) => { text.textContent = '1302 of 1302 sets scored'; });
    await page.screenshot({ path: out, animations: 'disabled' });
    await context.close();
    console.log(`wrote ${out}`);
  }
} finally {
  await browser.close();
  await server.close();
}
