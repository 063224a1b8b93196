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
    // Tuning as a visitor does: the picture and dithering controls open, the picture's
    // at the top of the panel (on a phone, just under the screen).
    for (const name of ['Picture', 'Dithering']) {
      // The page brings a panel opened into sight once it is told, a moment after the click.
      const shown = page.evaluate((text) => new Promise((resolve) => [...document.querySelectorAll('details')]
        .find((details) => details.querySelector('summary').textContent === text)
        .addEventListener('toggle', () => setTimeout(resolve, 0), { once: true })), name);
      await page.click(`summary:text("${name}")`);
      await shown;
    }
    await page.$eval('#picture-controls', (controls) => controls.parentElement.scrollIntoView({ block: 'start' }));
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
