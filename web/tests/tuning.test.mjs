// Tuning never pushes the result away: with the picture and dithering controls open, at a
// laptop's and a phone's size, the screen stays in view beside or above each slider as it
// is found and moved, the eight best and the downloads stay where they were, and no text
// is cut: not the role menus, not the progress line.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SCREEN_LINK, servedSite, withPageOf } from './harness.mjs';

const SIZES = { '1280 x 800': { width: 1280, height: 800 }, '390 x 844': { width: 390, height: 844 } };

const site = servedSite();
const withPage = (viewport, use) => withPageOf(site, { viewport, phone: viewport.width < 1024, cores: 4 }, use);

// The sample converted and whole.
async function converted(page) {
  await page.click('#sample');
  await page.waitForSelector(`body[data-busy="false"] ${SCREEN_LINK}`);
  await page.waitForSelector('#alternatives:not([inert]) .alternative >> nth=7');
  await page.waitForSelector('#download-png-large[href]');
}

// The controls opened as a visitor opens them, each once the page has brought it into
// sight.
async function open(page, names) {
  for (const name of names) {
    await page.evaluate((text) => {
      const details = [...document.querySelectorAll('details')].find((d) => d.querySelector('summary').textContent === text);
      window.opened = new Promise((resolve) => details.addEventListener('toggle', () => setTimeout(resolve, 0), { once: true }));
    }, name);
    await page.click(`summary:text("${name}")`);
    await page.evaluate(() => window.opened);
  }
}
const tuning = (page) => open(page, ['Picture', 'Dithering']);

// Where an element is, in the window and on the page, and whether it is the one a finger
// at its middle would reach (nothing laid over it).
const placeOf = (page, selector) => page.$eval(selector, (element) => {
  const { x, y, width, height } = element.getBoundingClientRect();
  const reached = document.elementFromPoint(x + width / 2, y + height / 2);
  return { x, y, width, height, top: y + scrollY, reached: element === reached || element.contains(reached) };
});
const onPage = ({ x, top, width, height }) => ({ x, top, width, height });

function inView(place, viewport, what) {
  assert.ok(place.x >= 0 && place.y >= 0 && place.x + place.width <= viewport.width + 0.5 && place.y + place.height <= viewport.height + 0.5,
    `${what} in view: ${JSON.stringify(place)}`);
}

// Text that does not fit where it is shown: a menu entry wider than its closed menu has
// room for, or an element whose text runs past its own box or the page's edge.
const cutText = (page) => page.evaluate(() => {
  const cut = [];
  const measure = document.createElement('canvas').getContext('2d');
  for (const select of document.querySelectorAll('select')) {
    if (!select.checkVisibility()) {
      continue;
    }
    const style = getComputedStyle(select);
    measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    // The closed menu's arrow takes about 20 px beside the padding.
    const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 20;
    for (const option of select.options) {
      if (!option.disabled && measure.measureText(option.text).width > room) {
        cut.push(`#${select.id}: "${option.text}"`);
      }
    }
  }
  for (const id of ['progress-text', 'caption', 'fit-count', 'command']) {
    const element = document.getElementById(id);
    const { right } = element.getBoundingClientRect();
    if (element.checkVisibility() && (element.scrollWidth > element.clientWidth + 1 || right > innerWidth)) {
      cut.push(`#${id}: "${element.textContent}"`);
    }
  }
  return cut;
});

for (const [size, viewport] of Object.entries(SIZES)) {
  describe(`at ${size}, tuning`, () => {
    test('each slider comes into view with the screen in view too, and stays so while it is moved', () =>
      withPage(viewport, async (page) => {
        await converted(page);
        await tuning(page);
        const sliders = await page.$$eval('#picture-controls input[type="range"], #dithering-controls input[type="range"]',
          (ranges) => ranges.filter((range) => range.checkVisibility()).map((range) => `#${range.id}`));
        assert.deepEqual(sliders, ['#brightness-range', '#contrast-range', '#saturation-range', '#gamma-range', '#strength-range']);
        for (const slider of sliders) {
          await page.locator(slider).scrollIntoViewIfNeeded();
          const place = await placeOf(page, slider);
          inView(place, viewport, slider);
          assert.ok(place.reached, `${slider} is not covered`);
          inView(await placeOf(page, '#result-view'), viewport, `the screen beside ${slider}`);
        }
        // Dragged by its thumb, the brightness slider moves and the screen stays in view.
        await page.locator('#brightness-range').scrollIntoViewIfNeeded();
        const range = await placeOf(page, '#brightness-range');
        await page.mouse.move(range.x + range.width / 2, range.y + range.height / 2);
        await page.mouse.down();
        await page.mouse.move(range.x + range.width * 0.7, range.y + range.height / 2, { steps: 4 });
        inView(await placeOf(page, '#result-view'), viewport, 'the screen while the slider moves');
        await page.mouse.up();
        assert.notEqual(await page.inputValue('#brightness'), '0', 'the slider moved');
        await page.waitForSelector(`body[data-busy="false"] ${SCREEN_LINK}`);
        inView(await placeOf(page, '#result-view'), viewport, 'the screen once the slider is let go');
      }));

    test('the eight best and the downloads stay where they were, and nothing is cut', () => withPage(viewport, async (page) => {
      await converted(page);
      const before = { last: await placeOf(page, '.alternative >> nth=7'), download: await placeOf(page, '#download-screen') };
      await open(page, ['Picture', 'Dithering', 'Command line']);
      const after = { last: await placeOf(page, '.alternative >> nth=7'), download: await placeOf(page, '#download-screen') };
      assert.deepEqual(onPage(after.last), onPage(before.last), 'the eight best where they were');
      inView(after.download, viewport, 'the screen file');
      assert.ok(after.download.reached, 'the screen file not covered');
      if (viewport.width >= 1024) {
        assert.deepEqual(after, before, 'opening the controls moves neither');
        inView(after.last, viewport, 'the last of the eight best');
        assert.ok(after.last.reached, 'the eight best not covered');
        assert.ok(await page.evaluate(() => document.scrollingElement.scrollHeight) <= viewport.height, 'the page itself does not scroll');
      }
      assert.deepEqual(await cutText(page), []);
      // The longest names a role menu can show, chosen.
      for (const [role, index] of [['brd', '2'], ['fore', '7'], ['bck', '12'], ['aux', '15']]) {
        await page.selectOption(`#role-${role}`, index);
        await page.waitForSelector(`body[data-busy="false"] ${SCREEN_LINK}`);
      }
      assert.deepEqual(await cutText(page), []);
    }));
  });
}
