// The page as a tool at a laptop's and a phone's size: where things sit, how large the
// touch targets are, what axe-core finds, focus, motion, and the crop box under a finger.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SCREEN_LINK, answerCount, answeredAfter, axeSource, chooseFile, png, servedSite, waitUntil, withPageOf } from './harness.mjs';

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

const site = servedSite();
const withPage = (options, use) => withPageOf(site, options, use);

// The states a visitor meets: nothing open yet, the sample converted, and choices no set
// fits (the last result kept, with the way back beside the colours).
const STATES = {
  empty: async () => {},
  // The answer is whole only once the PNG files are offered, after the eight best: until
  // then their links are no links (no tab stop, nothing for axe-core to check).
  done: async (page) => {
    await page.click('#sample');
    await page.waitForSelector(SCREEN_LINK);
    await page.locator('.alternative').nth(7).waitFor();
    await page.waitForSelector('#download-png-large[href]');
  },
  // Each choice that still fits answered whole before the next, so the result kept is
  // one answer's, links and all, however slow the machine.
  'no set': async (page) => {
    await STATES.done(page);
    for (const index of [8, 9]) {
      const answers = await answerCount(page);
      await page.click(`.swatch[data-index="${index}"]`);
      await answeredAfter(page, answers);
      await page.waitForSelector('#download-png-large[href]');
    }
    await page.click('.swatch[data-index="10"]');
    await page.waitForSelector('#free-all', { state: 'visible' });
  },
};

const box = (page, selector) => page.locator(selector).boundingBox();

describe('at 1280 x 800 the framing, the screen and the controls share the first screen', () => {
  test('side by side, the screen at twice its size, nothing below the fold', () => withPage({ viewport: DESKTOP }, async (page) => {
    await STATES.done(page);
    const framing = await box(page, '#crop-frame');
    const screen = await box(page, '#result-view');
    const colours = await box(page, '#swatches');
    assert.ok(framing.x + framing.width <= screen.x, 'the framing left of the screen');
    assert.ok(screen.x + screen.width <= colours.x && colours.x + colours.width <= DESKTOP.width, 'the colours right of it');
    assert.ok(framing.y < screen.y + screen.height && screen.y < framing.y + framing.height, 'at one height');
    assert.deepEqual([screen.width, screen.height], [640, 400]);
    const last = await box(page, '.alternative >> nth=7');
    const download = await box(page, '#download-screen');
    assert.ok(last.y + last.height <= DESKTOP.height && download.y + download.height <= DESKTOP.height, 'the eight best and the download in view');
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollHeight) <= DESKTOP.height);
  }));
});

describe('at 390 x 844 the page is one column in the order of use', () => {
  for (const state of ['empty', 'done', 'log open']) {
    test(state, () => withPage({ viewport: PHONE, phone: true }, async (page) => {
      await STATES[state === 'log open' ? 'done' : state](page);
      if (state === 'log open') {
        await page.click('#colours summary');
      }
      assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth) <= PHONE.width, 'nothing wider than the phone');
      if (state === 'empty') {
        return;
      }
      const screen = await box(page, '#result-view');
      assert.ok(screen.y + screen.height <= PHONE.height / 2, 'the screen in the upper half');
      const rows = await page.$$eval('.alternative', (cards) => cards.map((card) => Math.round(card.getBoundingClientRect().y)));
      assert.equal(new Set(rows.slice(0, 4)).size, 1, 'the eight best four to a row');
      const bar = await box(page, '#download-screen');
      assert.ok(bar.y + bar.height <= PHONE.height, 'the screen file to hand at the foot');
    }));
  }

  test('the crop box moves and resizes under a finger', () => withPage({ viewport: PHONE, phone: true }, async (page) => {
    await chooseFile(page, 'wide.png', png(1280, 400, (x) => [x % 256, 128, 0]), 'image/png');
    await answeredAfter(page, 0);
    const touch = await page.context().newCDPSession(page);
    // The search a drag sets off re-lays out the page when it answers (the caption above
    // the photo is redrawn for the new set), which can move the box under the next touch.
    // So a drag counts as done once the page itself has seen the finger lift, not once the
    // browser has taken the touch, and the box is aimed at again only after the page has
    // answered that drag, by its own count of answers.
    let answers = 0;
    const drag = async (from, to) => {
      answers = await answerCount(page);
      await page.evaluate(() => {
        window.lifted = false;
        // Lifted, or taken by the browser to scroll with.
        for (const type of ['pointerup', 'pointercancel']) {
          addEventListener(type, () => { window.lifted = true; }, { once: true });
        }
      });
      const point = ([x, y]) => [{ x, y }];
      await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from) });
      for (let step = 1; step <= 4; ++step) {
        const at = [from[0] + ((to[0] - from[0]) * step) / 4, from[1] + ((to[1] - from[1]) * step) / 4];
        await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(at) });
      }
      await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await waitUntil(page, 'the page to see the finger lift', () => window.lifted);
    };
    const answered = () => answeredAfter(page, answers);
    // The box within the photo, both read at one moment.
    const crop = () => page.evaluate(() => {
      const [{ x, y, width, height }, photo] = ['#crop', '#photo'].map((id) => document.querySelector(id).getBoundingClientRect());
      return { x, y, width, height, within: { x: x - photo.x, y: y - photo.y } };
    });
    const before = await crop();
    await drag([before.x + before.width / 2, before.y + before.height / 2], [before.x + before.width / 2 - 60, before.y + before.height / 2]);
    const moved = await crop();
    assert.ok(Math.abs(moved.within.x - (before.within.x - 60)) < 2 && Math.abs(moved.width - before.width) < 1,
      `moved, not resized: ${JSON.stringify([before, moved])}`);
    await answered();
    const corner = await box(page, '.handle.se');
    await drag([corner.x + corner.width / 2, corner.y + corner.height / 2], [corner.x - 40, corner.y - 25]);
    const resized = await crop();
    assert.ok(resized.width < moved.width - 30, `smaller: ${JSON.stringify([moved, resized])}`);
    assert.ok(Math.abs(resized.within.x - moved.within.x) < 1 && Math.abs(resized.within.y - moved.within.y) < 1,
      `from the corner across: ${JSON.stringify([moved, resized, corner])}`);
  }));
});

describe('at both sizes', () => {
  for (const [size, viewport] of [['1280 x 800', DESKTOP], ['390 x 844', PHONE]]) {
    for (const state of Object.keys(STATES)) {
      test(`${size}, ${state}: every control is at least 44 px square, and axe-core finds nothing serious`, () =>
        withPage({ viewport, phone: viewport === PHONE }, async (page) => {
          await STATES[state](page);
          const small = await page.$$eval('button, select, a.button, summary, input[type="range"], label[for="file"], .alternative',
            (controls) => controls.filter((control) => control.checkVisibility()).map((control) => {
              const { width, height } = control.getBoundingClientRect();
              return { control: control.id || control.className || control.tagName, width, height };
            }).filter(({ width, height }) => width < 44 || height < 44));
          assert.deepEqual(small, []);
          await page.evaluate(axeSource());
          for (const scheme of ['light', 'dark']) {
            await page.emulateMedia({ colorScheme: scheme });
            const { violations } = await page.evaluate(() => window.axe.run());
            const serious = violations.filter((v) => ['serious', 'critical'].includes(v.impact))
              .map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`);
            assert.deepEqual(serious, [], `${scheme} colours`);
          }
        }));
    }
  }
});

test('focus is always visible, in the order of use', () => withPage({ viewport: DESKTOP }, async (page) => {
  await STATES.done(page);
  await page.focus('#sample');
  await page.keyboard.press('Shift+Tab');
  const order = [];
  for (let i = 0; i < 32; ++i) {
    order.push(await page.evaluate(() => {
      const focused = document.activeElement;
      const style = getComputedStyle(focused.matches('input.file') ? focused.labels[0] : focused);
      return { id: focused.id || focused.name || focused.classList[0] || focused.tagName, outline: style.outlineStyle };
    }));
    await page.keyboard.press('Tab');
  }
  const stops = order.map(({ id }) => id);
  assert.deepEqual(stops.slice(0, 7), ['file', 'sample', 'split', 'error-map', 'alternative', 'swatch', 'role-brd'],
    'the eight best and the sixteen colours one stop each');
  assert.ok(stops.indexOf('role-brd') > stops.indexOf('swatch') && stops.indexOf('download-screen') > stops.indexOf('role-brd'),
    stops.join(' '));
  for (const { id, outline } of order.filter(({ id }) => id !== 'BODY')) {  // past the last control
    assert.notEqual(outline, "none", `${id} shows its focus, in ${stops.join(" ")}`);
  }
}));

test('arrows move among the colours, and Space cycles the one in focus', () => withPage({ viewport: DESKTOP }, async (page) => {
  await STATES.done(page);
  await page.focus('.swatch[data-index="0"]');
  for (const key of ['ArrowRight', 'ArrowDown', 'ArrowDown', 'ArrowLeft']) {
    await page.keyboard.press(key);
  }
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), '8');
  await page.keyboard.press('Space');
  await page.waitForSelector(SCREEN_LINK);
  assert.equal(await page.getAttribute('.swatch[data-index="8"]', 'data-state'), 'required');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), '8', 'focus stays on it');
}));

test('with reduced motion nothing moves', () => withPage({ viewport: DESKTOP, reducedMotion: 'reduce' }, async (page) => {
  await STATES.done(page);
  await page.click('.alternative >> nth=2');
  await page.click('.swatch[data-index="5"]');
  await page.waitForSelector(SCREEN_LINK);
  assert.deepEqual(await page.evaluate(() => document.getAnimations().length), 0);
}));
