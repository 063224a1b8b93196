// The page in headless Chromium, driven as a user would: the bundled sample, pictures
// made here, the progress bar, cancel, the eight best sets, colour choices and errors.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PAGE_DIR, SCREEN_LINK, answerCount, answeredAfter, chooseFile, downloadOf, engineInNode, eventually, launchBrowser, openPage, png,
  servePage, waitUntil, within } from './harness.mjs';

const EXAMPLES = process.env.SCREENCONV_EXAMPLES;
const NATIVE = process.env.SCREENCONV_NATIVE;
const SAMPLE_PPM = readFileSync(join(EXAMPLES, 'astronaut.ppm'));

// What the command-line converter makes of the sample.
function convertNatively() {
  if (!existsSync(NATIVE ?? '')) {
    throw new Error(`no native converter at ${NATIVE}`);
  }
  const dir = mkdtempSync(join(tmpdir(), 'screenconv-web-'));
  try {
    const stdout = execFileSync(NATIVE, [join(EXAMPLES, 'astronaut'), join(dir, 'preview'), join(dir, 'screen.scr')],
      { encoding: 'latin1' });
    const preview = readFileSync(join(dir, 'preview.ppm'));
    return { stdout, screen: readFileSync(join(dir, 'screen.scr')), previewRgb: preview.subarray(preview.length - 192000) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Every set's exact total for the sample, from the page's engine run under node in one
// call with nothing cut short: no workers, slices or earlier totals.
async function scoreEverySet() {
  const { engine, DEFAULT_LOOK } = await engineInNode();
  const { totals } = engine.score(SAMPLE_PPM.subarray(15), DEFAULT_LOOK, engine.sets.map((_, i) => i), 0);
  return engine.sets.map((set, i) => ({ ...set, total: totals[i] }));
}

// What the page's engine, under node in one call, makes of the sample under its default
// look, the eye judge's: the screen file and the progress lines.
async function answerByDefault() {
  const { engine, DEFAULT_LOOK } = await engineInNode();
  const source = SAMPLE_PPM.subarray(15);
  const numbers = engine.sets.map((_, i) => i);
  const merged = engine.merge(numbers, engine.score(source, DEFAULT_LOOK, numbers, 8).totals, 8);
  return {
    screen: Buffer.from(engine.render(source, DEFAULT_LOOK, merged.ranking[0].number).screen),
    log: engine.progressLines(merged.improvements, DEFAULT_LOOK),
  };
}

// The eight best sets the page offers, each with its total, best first.
async function offeredSets(page) {
  await page.locator('.alternative').first().waitFor();
  return page.$$eval('.alternative', (labels) => labels.map((label) => {
    const [, bck, fore, brd, aux] = label.querySelector('.numbers').textContent
      .match(/bck (\d+), fore (\d+), brd (\d+), aux (\d+)/).map(Number);
    return { bck, fore, brd, aux, total: Number(label.querySelector('.score').dataset.total) };
  }));
}

// The eight best of the sets that pass `fits`, earliest first on equal totals.
function bestEight(fits) {
  return everySet.map((set, i) => ({ ...set, i })).filter(fits)
    .sort((a, b) => a.total - b.total || a.i - b.i).slice(0, 8).map(({ i, ...set }) => set);
}

// The set a screen file holds, from its two colour bytes.
function setOf(screen) {
  return { aux: screen[0] >> 4, fore: screen[0] & 7, bck: screen[1] >> 4, brd: screen[1] & 7 };
}

const rolesOf = (set) => [set.bck, set.fore, set.brd, set.aux];

// The 320 x 200 source the page would hand screenconv, as RGB bytes.
async function sourceOf(page) {
  const { name, bytes } = await downloadOf(page, 'a[download$=".ppm"][href]');
  assert.match(name, /\.ppm$/);
  assert.equal(bytes.subarray(0, 15).toString('latin1'), 'P6\n320 200\n255\n');
  return bytes.subarray(15);
}

// A PNG file's pixels as RGB bytes, decoded by the browser.
async function pixelsOfPng(page, bytes) {
  return Buffer.from(await page.evaluate(async (base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([data], { type: 'image/png' }));
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let rgb = '';
    for (let i = 0; i < rgba.length; i += 4) {
      rgb += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    }
    return btoa(rgb);
  }, bytes.toString('base64')), 'base64');
}

let server;
let browser;
let native;
let everySet;
let byDefault;

before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  native = convertNatively();
  everySet = await scoreEverySet();
  byDefault = await answerByDefault();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function withPage(options, use) {
  const opened = await openPage(browser, server.origin, options);
  try {
    await use(opened);
    assert.deepEqual(opened.errors, [], 'no script error on the page');
  } finally {
    await opened.context.close();
  }
}

describe('the bundled sample', () => {
  test('under the dither judge gives screenconv\'s screen file, progress lines, preview and source', () => withPage({}, async ({ page }) => {
    await page.click('summary:text("Dithering")');
    await page.selectOption('#judge', 'dither');
    await page.click('#sample');
    const screen = await downloadOf(page, SCREEN_LINK);
    assert.equal(screen.name, 'astronaut.scr');
    assert.ok(screen.bytes.equals(native.screen), 'the .scr is byte for byte the native converter\'s');
    assert.equal(await page.textContent('#log'), native.stdout);
    assert.ok((await sourceOf(page)).equals(SAMPLE_PPM.subarray(15)), 'a 320 x 200 PPM is used as it stands');
    assert.ok(await page.isHidden('#error-view'));
    await page.click('#error-map');
    assert.ok(await page.isVisible('#error-view'), 'the error map over the screen');
    assert.equal(await page.getAttribute('#error-map', 'aria-pressed'), 'true');
    const preview = await downloadOf(page, 'a[download="astronaut.png"][href]');
    assert.ok((await pixelsOfPng(page, preview.bytes)).equals(native.previewRgb), 'the PNG holds the preview\'s pixels');
    const large = await downloadOf(page, 'a[download="astronaut-4x.png"][href]');
    const pixels = await pixelsOfPng(page, large.bytes);
    assert.equal(pixels.length, 1280 * 800 * 3);
    for (const [x, y] of [[0, 0], [123, 45], [319, 199]]) {
      for (const [dx, dy] of [[0, 0], [3, 3]]) {
        const at = ((4 * y + dy) * 1280 + 4 * x + dx) * 3;
        assert.deepEqual([...pixels.subarray(at, at + 3)], [...native.previewRgb.subarray((y * 320 + x) * 3, (y * 320 + x) * 3 + 3)]);
      }
    }
  }));

  for (const cores of [1, 3]) {
    test(`gives the eye judge's screen file with ${cores} worker${cores > 1 ? 's' : ''}, as the engine does in one call`, () => withPage({ cores }, async ({ page }) => {
      await page.click('#sample');
      assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(byDefault.screen));
      assert.equal(await page.textContent('#log'), byDefault.log);
      assert.match(byDefault.log, /^bck=\d+, fore=\d+, brd=\d+, aux=\d+, eye=\d+\n/, 'lines naming the eye\'s total');
      assert.ok(!byDefault.screen.equals(native.screen), 'another set than screenconv\'s');
    }));
  }

  test('moves the progress bar, and cancel stops the search', async () => {
    const context = await browser.newContext({ acceptDownloads: true, serviceWorkers: 'block' });
    try {
      // The first searcher answers its first slices and then holds the rest until the test
      // lets go, so that the cancel always finds the search under way, however fast the
      // machine. The searchers started after the cancel are the page's own.
      let searchers = 0;
      await context.route('**/search-worker.js', async (route) => {
        if (searchers++ > 0) {
          return route.continue();
        }
        const response = await route.fetch();
        const body = (await response.text()).replace("} else if (data.type === 'score') {", `$&
    if (data.start >= 16) {
      await new Promise((resolve) => { new BroadcastChannel('held').onmessage = resolve; });
    }`);
        assert.match(body, /held/);
        return route.fulfill({ response, body });
      });
      const page = await context.newPage();
      await page.addInitScript(() => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 1 }));
      const errors = [];
      page.on('pageerror', (error) => errors.push(error));
      await page.goto(`${server.origin}/`);
      await page.waitForSelector('body[data-ready="true"]');

      await page.click('#sample');
      await waitUntil(page, 'the first 16 sets scored', () => document.querySelector('#progress').value >= 16);
      await page.click('#cancel');
      await page.waitForSelector('#progress-text:text-matches("cancelled after \\\\d+ of 1302 sets")');
      const stopped = await page.$eval('#progress', (bar) => bar.value);
      assert.ok(stopped >= 16 && stopped < 1302);
      // Let the held searcher go: a page that kept it would hear from it now.
      await page.evaluate(() => new BroadcastChannel('held').postMessage('go'));
      await page.waitForTimeout(500);
      assert.equal(await page.$eval('#progress', (bar) => bar.value), stopped, 'nothing is scored after cancelling');
      assert.equal(await page.$(SCREEN_LINK), null, 'no result');
      assert.ok(await page.isDisabled('#cancel'));
      // The next search starts afresh with new workers.
      await page.click('#sample');
      assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(byDefault.screen));
      assert.ok(searchers >= 2, 'the held searcher, then the page\'s own');
      assert.deepEqual(errors, [], 'no script error on the page');
    } finally {
      await context.close();
    }
  });

  test('cancelling a search keeps the screen shown, its files and its eight best', async () => {
    const context = await browser.newContext({ acceptDownloads: true, serviceWorkers: 'block' });
    try {
      // Once armed, a searcher holds after its first slices until the test lets go, so the
      // cancel always finds the second search under way.
      await context.route('**/search-worker.js', async (route) => {
        const response = await route.fetch();
        const body = `${(await response.text()).replace("} else if (data.type === 'score') {", `$&
    if (self.armed && data.start >= 16) {
      await new Promise((resolve) => { new BroadcastChannel('held').onmessage = resolve; });
    }`)}
new BroadcastChannel('arm').onmessage = () => { self.armed = true; };
`;
        assert.match(body, /held/);
        return route.fulfill({ response, body });
      });
      const page = await context.newPage();
      await page.addInitScript(() => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 1 }));
      await page.goto(`${server.origin}/`);
      await page.waitForSelector('body[data-ready="true"]');
      await page.click('#sample');
      await page.waitForSelector('#download-png-large[href]');
      await page.evaluate(() => new BroadcastChannel('arm').postMessage('arm'));
      await page.click('.swatch[data-index="5"]');
      await waitUntil(page, 'the second search holding after its first sets',
        () => document.body.dataset.busy === 'true' && document.querySelector('#progress').value >= 16);
      assert.equal(await page.$(SCREEN_LINK), null, 'nothing to save while the search runs');
      await page.click('#cancel');
      await waitUntil(page, 'the kept screen\'s PNG files offered again', () => document.querySelector('#download-png-large[href]'));
      assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(byDefault.screen), 'the sample\'s own screen, to save');
      assert.equal(await page.$eval('#alternatives', (list) => list.inert), false, 'its eight best, to choose from');
    } finally {
      await context.close();
    }
  });

  test('offers the eight best sets, and choosing one makes it the result', () => withPage({}, async ({ page }) => {
    await page.click('#sample');
    await page.waitForSelector(SCREEN_LINK);
    const alternatives = page.locator('.alternative');
    assert.deepEqual(await offeredSets(page), bestEight(() => true), 'exactly the eight best, with exact totals');
    const lastLine = byDefault.log.trim().split('\n').pop();
    assert.equal((await offeredSets(page))[0].total, Number(lastLine.match(/eye=(\d+)/)[1]), 'the best is the last line\'s');
    assert.ok(await alternatives.nth(0).locator('input').isChecked());

    const { bck, fore, brd, aux } = (await offeredSets(page))[2];
    await alternatives.nth(2).click();
    assert.ok(await alternatives.nth(2).locator('input').isChecked());
    const screen = (await downloadOf(page, SCREEN_LINK)).bytes;
    assert.deepEqual(setOf(screen), { bck, fore, brd, aux });
    assert.ok(!screen.equals(byDefault.screen));
    for (const role of ['bck', 'fore', 'brd', 'aux']) {
      assert.match(await page.textContent(`.swatch[data-index="${setOf(screen)[role]}"] .role`), new RegExp(role));
    }
  }));

  describe('colour choices rerun the search on the sets that fit them', () => {
    const cases = [
      { name: 'a required colour', clicks: [5], holds: (set) => rolesOf(set).includes(5) },
      { name: 'an excluded colour', clicks: [10, 10], holds: (set) => !rolesOf(set).includes(10) },
      { name: 'a required and an excluded colour', clicks: [1, 14, 14], holds: (set) => rolesOf(set).includes(1) && !rolesOf(set).includes(14) },
      { name: 'a forced role', role: ['bck', '9'], holds: (set) => set.bck === 9 },
    ];
    for (const c of cases) {
      test(c.name, () => withPage({}, async ({ page }) => {
        await page.click('#sample');
        await page.waitForSelector(SCREEN_LINK);
        const answers = await answerCount(page);
        for (const index of c.clicks || []) {
          await page.click(`.swatch[data-index="${index}"]`);
        }
        if (c.role) {
          await page.selectOption(`#role-${c.role[0]}`, c.role[1]);
        }
        // The last choice's answer: a search for an earlier one may be answered first.
        await answeredAfter(page, answers);
        const set = setOf((await downloadOf(page, SCREEN_LINK)).bytes);
        assert.ok(c.holds(set), JSON.stringify(set));
        assert.ok(!(await page.locator('#progress-text').textContent()).startsWith('1302 of'), 'fewer sets are scored');
        assert.deepEqual(await offeredSets(page), bestEight(c.holds), 'the eight best of the sets that fit');
      }));
    }

    test('a choice made while a search runs replaces it without a word', () => withPage({}, async ({ page }) => {
      await page.click('#sample');
      await page.waitForSelector(SCREEN_LINK);
      const answers = await answerCount(page);
      // Two choices in one go: the first one's search is under way when the second comes.
      const said = await page.evaluate(() => {
        const words = [];
        new MutationObserver(() => words.push(document.querySelector('#message').textContent))
          .observe(document.querySelector('#message'), { childList: true, characterData: true, subtree: true });
        window.said = words;
        for (const index of [5, 10]) {
          document.querySelector(`.swatch[data-index="${index}"]`).click();
        }
        return words;
      });
      await answeredAfter(page, answers);
      const holds = (set) => rolesOf(set).includes(5) && rolesOf(set).includes(10);
      assert.ok(holds(setOf((await downloadOf(page, SCREEN_LINK)).bytes)));
      assert.deepEqual(await offeredSets(page), bestEight(holds), 'the eight best of the sets that fit both');
      assert.deepEqual([...said, ...await page.evaluate(() => window.said)].filter(Boolean), [], 'nothing said on the way');
      assert.equal(await answerCount(page), answers + 1, 'one answer, the second choice\'s');
    }));

    test('choices no set fits, made while a search runs, leave the kept result its files and its eight best', () =>
      withPage({}, async ({ page }) => {
        await page.click('#sample');
        await page.waitForSelector('#download-png-large[href]');
        const answers = await answerCount(page);
        // In one go: the search 8 starts is under way when 9 and 10 leave no set to search.
        await page.evaluate(() => {
          for (const index of [8, 9, 10]) {
            document.querySelector(`.swatch[data-index="${index}"]`).click();
          }
        });
        await page.waitForSelector('#free-all', { state: 'visible' });
        await waitUntil(page, 'the kept result\'s PNG files offered again', () => document.querySelector('#download-png-large[href]'));
        assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(byDefault.screen), 'the sample\'s own screen, to save');
        assert.equal(await page.$eval('#alternatives', (list) => list.inert), false, 'its eight best, to choose from');
        assert.equal(await answerCount(page), answers, 'no answer laid out');
      }));

    test('choices no set fits say so, keep the last result and can be undone', () => withPage({}, async ({ page }) => {
      await page.click('#sample');
      await page.waitForSelector(SCREEN_LINK);
      // At most two of a set's colours come from 8 up.
      for (const index of [8, 9]) {
        await page.click(`.swatch[data-index="${index}"]`);
      }
      await page.waitForSelector(SCREEN_LINK);
      const kept = (await downloadOf(page, SCREEN_LINK)).bytes;
      await page.click('.swatch[data-index="10"]');
      assert.match(await page.textContent('#message'), /No colour set the screen can show fits these choices/);
      assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(kept), 'the last result stays');
      await page.click('#free-all');
      assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(byDefault.screen));
      assert.ok(await page.isHidden('#free-all'));
    }));
  });
});

describe('the picture and dithering controls give the engine\'s screen under the same choices', () => {
  // What the engine makes of the sample under a look and adjustments, searched in one call.
  async function expected({ adjust, look }) {
    const { engine, DEFAULT_LOOK } = await engineInNode();
    let source = SAMPLE_PPM.subarray(15);
    if (adjust) {
      source = engine.adjust(source, { brightness: 0, contrast: 0, saturation: 0, gamma: 100, ...adjust });
    }
    const chosen = { ...DEFAULT_LOOK, ...look };
    const numbers = engine.sets.map((_, i) => i);
    const { ranking } = engine.merge(numbers, engine.score(source, chosen, numbers, 8).totals, 8);
    return engine.render(source, chosen, ranking[0].number).screen;
  }
  const cases = [
    { name: 'brightness and gamma', adjust: { brightness: 30, gamma: 150 } },
    { name: 'contrast and saturation', adjust: { contrast: -40, saturation: 60 } },
    { name: 'another renderer', look: { renderer: 1 } },
    { name: 'half strength, left to right', look: { strength: 50, scan: 1 } },
  ];
  for (const c of cases) {
    test(c.name, () => withPage({}, async ({ page }) => {
      await page.click('#sample');
      await page.waitForSelector(SCREEN_LINK);
      const answered = await answerCount(page);
      await page.click('summary:text("Picture")');
      await page.click('summary:text("Dithering")');
      for (const [key, value] of Object.entries({ ...c.adjust, ...(c.look?.strength !== undefined ? { strength: c.look.strength } : {}) })) {
        await page.locator(`#${key}`).fill(key === 'gamma' ? (value / 100).toFixed(2) : String(value));  // 1.50
        await page.locator(`#${key}`).dispatchEvent('change');
      }
      if (c.look?.renderer !== undefined) {
        await page.selectOption('#renderer', String(c.look.renderer));
      }
      if (c.look?.scan !== undefined) {
        await page.selectOption('#scan', String(c.look.scan));
      }
      await answeredAfter(page, answered);
      const screen = (await downloadOf(page, SCREEN_LINK)).bytes;
      assert.ok(screen.equals(Buffer.from(await expected(c))), 'the engine\'s screen for these choices');
      assert.ok(!screen.equals(byDefault.screen), 'and not the default one');
    }));
  }
});

describe('pictures the browser opens', () => {
  const white = [255, 255, 255];
  const cases = [
    {
      name: 'a black and white checkerboard shrinks in linear light to grey 188',
      file: png(640, 400, (x, y) => ((x + y) % 2 ? white : [0, 0, 0])),
      expect: () => [188, 188, 188],
    },
    {
      name: 'a 320 x 200 picture is used pixel for pixel',
      file: png(320, 200, (x, y) => [x & 255, y, (x * y) & 255]),
      expect: (x, y) => [x & 255, y, (x * y) & 255],
    },
    {
      name: 'a wider picture is cut from the middle',
      file: png(960, 200, (x) => (x < 320 ? [255, 0, 0] : x < 640 ? white : [0, 0, 255])),
      expect: () => white,
    },
    {
      name: 'a taller picture is cut from the middle',
      // The middle 100 x 62.5 keeps rows 18.75 ... 81.25.
      file: png(100, 100, (x, y) => (y < 18 || y > 81 ? [255, 0, 0] : white)),
      expect: () => white,
    },
    {
      name: 'a 320 x 200 BMP is used pixel for pixel',
      file: bmp(320, 200, (x, y) => [x & 255, y, (x * y) & 255]),
      expect: (x, y) => [x & 255, y, (x * y) & 255],
    },
    {
      name: 'each picture pixel counts as far as it is covered',
      // Black and white columns, 1.5 of them to a screen pixel: a third or two thirds of
      // the light (sRGB 156 or 213), never the plain sRGB mean.
      file: png(480, 300, (x) => (x % 2 ? white : [0, 0, 0])),
      expect: (x) => Array(3).fill(x % 4 < 2 ? 156 : 213),
    },
  ];
  for (const c of cases) {
    test(c.name, () => withPage({}, async ({ page }) => {
      await chooseFile(page, 'picture.png', c.file, 'image/png');
      const source = await sourceOf(page);
      for (const [x, y] of [[0, 0], [1, 0], [160, 100], [319, 199], [37, 151]]) {
        const at = (y * 320 + x) * 3;
        assert.deepEqual([...source.subarray(at, at + 3)], c.expect(x, y), `pixel ${x}, ${y}`);
      }
    }));
  }

  test('a PPM file of another size is cropped and shrunk like any picture', () => withPage({}, async ({ page }) => {
    const checkerboard = Buffer.alloc(640 * 400 * 3);
    for (let i = 0; i < 640 * 400; ++i) {
      checkerboard.fill(((i % 640) + Math.floor(i / 640)) % 2 ? 255 : 0, 3 * i, 3 * i + 3);
    }
    await chooseFile(page, 'checkerboard.ppm', Buffer.concat([Buffer.from('P6\n640 400\n255\n'), checkerboard]));
    const source = await sourceOf(page);
    assert.ok(!(await page.isHidden('#crop-area')), 'the crop box is offered');
    assert.ok(source.every((v) => v === 188));
  }));

  // The bands picture's middle third is white; moving the box right brings in blue.
  const moves = {
    'with the keyboard': async (page) => {
      await page.focus('#crop');
      for (let i = 0; i < 5; ++i) {
        await page.keyboard.press('ArrowRight');  // a hundredth of the width each: 9.6 pixels
      }
    },
    'with the mouse': async (page) => {
      const box = await page.locator('#crop').boundingBox();
      const frame = await page.locator('#crop-frame').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + (48 * frame.width) / 960, box.y + box.height / 2, { steps: 4 });
      await page.mouse.up();
    },
  };
  for (const [how, move] of Object.entries(moves)) {
    test(`the crop box moves ${how} and the search follows`, () => withPage({}, async ({ page }) => {
      await chooseFile(page, 'bands.png', png(960, 200, (x) => (x < 320 ? [255, 0, 0] : x < 640 ? white : [0, 0, 255])), 'image/png');
      await page.waitForSelector(SCREEN_LINK);
      const answered = await answerCount(page);
      await move(page);
      await answeredAfter(page, answered);
      const source = await sourceOf(page);
      const pixel = (x) => [...source.subarray(x * 3, x * 3 + 3)];
      assert.deepEqual(pixel(0), white);
      assert.deepEqual(pixel(265), white);
      assert.deepEqual(pixel(319), [0, 0, 255]);
    }));
  }

  // The downloads keep the picture's name, letters of any script and spaces too.
  for (const [how, name] of [['dropped', 'grey'], ['pasted', 'grå öga']]) {
    test(`a ${how} picture is taken`, () => withPage({}, async ({ page }) => {
      await page.evaluate(async ([how, base64, name]) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], `${name}.png`, { type: 'image/png' }));
        const init = { bubbles: true, cancelable: true };
        if (how === 'dropped') {
          document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { ...init, dataTransfer: transfer }));
        } else {
          document.dispatchEvent(new ClipboardEvent('paste', { ...init, clipboardData: transfer }));
        }
      }, [how, png(320, 200, () => [90, 90, 90]).toString('base64'), name]);
      assert.ok((await sourceOf(page)).every((v) => v === 90));
      assert.equal((await downloadOf(page, SCREEN_LINK)).name, `${name}.scr`);
    }));
  }
});

// A 24-bit BMP file of width x height pixels from pixel(x, y) -> [r, g, b], bottom row
// first as BMP stores them; with `compression`, only its headers, padded to `size` bytes.
function bmp(width, height, pixel, { compression = 0, size } = {}) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const file = Buffer.alloc(size ?? 54 + stride * height);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(compression ? 8 : 24, 28);
  file.writeUInt32LE(compression, 30);
  if (!compression) {
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const [r, g, b] = pixel(x, y);
        file.set([b, g, r], 54 + (height - 1 - y) * stride + 3 * x);
      }
    }
  }
  return file;
}

// A PNG whose header claims width x height, with one pixel of data behind it.
function pngClaiming(width, height) {
  const file = png(1, 1, () => [0, 0, 0]);
  file.writeUInt32BE(width, 16);
  file.writeUInt32BE(height, 20);
  return file;
}

// A JPEG of width x height made by the browser, of soft colour gradients.
async function jpegOf(width, height) {
  const { context, page } = await openPage(browser, server.origin);
  try {
    return Buffer.from(await page.evaluate(async ([w, h]) => {
      const canvas = new OffscreenCanvas(w, h);
      const context2d = canvas.getContext('2d');
      const gradient = context2d.createLinearGradient(0, 0, w, h);
      gradient.addColorStop(0, '#c04020');
      gradient.addColorStop(1, '#2040c0');
      context2d.fillStyle = gradient;
      context2d.fillRect(0, 0, w, h);
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
      return btoa(String.fromCharCode(...bytes));
    }, [width, height]), 'base64');
  } finally {
    await context.close();
  }
}

describe('what cannot be used is told in plain words, and the earlier result keeps its name', () => {
  let jpeg;
  before(async () => {
    jpeg = await jpegOf(640, 400);
  });
  const cases = [
    { name: 'a file that is not a picture', file: 'notes.txt', bytes: () => Buffer.from('shopping list\n'),
      message: /^“notes\.txt” is not a picture this page can open/ },
    // The browser would decode an icon; the page reads no header of one, so opens none.
    { name: 'a kind of picture the page has no header rule for', file: 'icon.ico',
      bytes: () => Buffer.concat([Buffer.from([0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0]),
        Buffer.from(new Uint32Array([png(16, 16, () => [200, 0, 0]).length, 22]).buffer), png(16, 16, () => [200, 0, 0])]),
      message: /^“icon\.ico” is not a picture this page can open/ },
    { name: 'a 1080-byte run-length BMP claiming 16384 square', file: 'claims.bmp',
      bytes: () => bmp(16384, 16384, null, { compression: 1, size: 1080 }),
      message: /^“claims\.bmp” is too large to open here: 16384 × 16384 pixels/ },
    { name: 'a PPM file a pixel past the widest side', file: 'wide.ppm',
      bytes: () => Buffer.concat([Buffer.from('P6\n16385 2\n255\n'), Buffer.alloc(16385 * 2 * 3)]),
      message: /^“wide\.ppm” is too large to open here: 16385 × 2 pixels/ },
    { name: 'a PPM file of 40 000 000 × 1 pixels', file: 'line.ppm',
      bytes: () => Buffer.concat([Buffer.from('P6\n40000000 1\n255\n'), Buffer.alloc(3)]),
      message: /^“line\.ppm” is too large to open here: 40000000 × 1 pixels/ },
    { name: 'a PPM file cut short', file: 'short.ppm', bytes: () => Buffer.concat([Buffer.from('P6\n320 200\n255\n'), Buffer.alloc(1000)]),
      message: /^“short\.ppm” is a PPM file the converter cannot read/ },
    { name: 'a 16-bit PPM file cut short', file: 'short16.ppm', bytes: () => Buffer.concat([Buffer.from('P6\n320 200\n65535\n'), Buffer.alloc(1000)]),
      message: /^“short16\.ppm” is a PPM file the converter cannot read: the picture ends before its last sample\.$/ },
    { name: 'a PPM file without pixels', file: 'empty.ppm', bytes: () => Buffer.from('P6\n0 200\n255\n'),
      message: /^“empty\.ppm” holds no pixels: it is 0 × 200\.$/ },
    { name: 'a picture too large to hold', file: 'huge.png', bytes: () => png(10000, 6000, () => [0, 0, 0]),
      message: /^“huge\.png” is too large to open here: 10000 × 6000 pixels/ },
    { name: 'a PNG claiming 100 000 pixels square', file: 'claims.png', bytes: () => pngClaiming(100000, 100000),
      message: /^“claims\.png” is too large to open here: 100000 × 100000 pixels; the page takes pictures up to 50 megapixels/ },
    { name: 'a JPEG cut short', file: 'photo.jpg', bytes: () => jpeg.subarray(0, Math.floor(jpeg.length * 0.6)),
      message: /^“photo\.jpg” is a damaged JPEG file, or one cut short\.$/ },
    { name: 'a screen file cut short', file: 'short.scr', bytes: () => native.screen.subarray(0, 16001),
      message: /^“short\.scr” cannot be shown: shorter than 16002 bytes: not a screen file\.$/ },
    { name: 'a screen file with a bad colour byte', file: 'bad.scr', bytes: () => Buffer.concat([Buffer.from([0]), native.screen.subarray(1)]),
      message: /^“bad\.scr” cannot be shown: colour byte 0 lacks bit 3/ },
  ];
  for (const c of cases) {
    test(c.name, () => withPage({}, async ({ page }) => {
      await page.click('#sample');
      await page.waitForSelector(SCREEN_LINK);
      await chooseFile(page, c.file, c.bytes());
      await page.waitForSelector('#message:not([hidden])');
      assert.match(await page.textContent('#message'), c.message);
      assert.equal(await page.getAttribute('#message', 'role'), 'alert');
      const screen = await downloadOf(page, SCREEN_LINK);
      assert.equal(screen.name, 'astronaut.scr', 'the result shown keeps its own name');
      assert.ok(screen.bytes.equals(byDefault.screen));
      assert.match(await page.textContent('#progress-text'), /^1302 of 1302 sets scored/);
    }));
  }

  test('the same JPEG whole is taken', () => withPage({}, async ({ page }) => {
    await chooseFile(page, 'photo.jpg', jpeg, 'image/jpeg');
    assert.equal((await downloadOf(page, SCREEN_LINK)).name, 'photo.scr');
  }));
});

test('a screen the engine cannot render is told in words, with nothing left to save', async () => {
  const context = await browser.newContext({ acceptDownloads: true, serviceWorkers: 'block' });
  try {
    // The page's own binding, but refusing every rendering while the page is told to.
    await context.route('**/binding.js', async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replace(/^(\s*)render\(source, look, number\) \{$/m,
        '$&\n$1  if (globalThis.refuseRendering) {\n$1    return null;\n$1  }');
      assert.match(body, /refuseRendering/);
      await route.fulfill({ response, body });
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#sample');
    const alternatives = page.locator('.alternative');
    await alternatives.nth(7).waitFor();
    const nothingShown = async (how) => {
      assert.match(await page.textContent('#message'), /^Rendering the screen failed: .*nothing to save/, how);
      assert.deepEqual(await page.$$eval('#downloads a[href]', (links) => links.map((link) => link.id)), [], how);
      assert.equal(await page.textContent('#caption'), '', `${how}: no set named as shown`);
      assert.ok(await page.isDisabled('#error-map'), how);
    };

    await page.evaluate(() => { globalThis.refuseRendering = true; });
    await alternatives.nth(2).click();
    await page.waitForSelector('#message:not([hidden])');
    await nothingShown('one of the eight chosen');
    await page.click('.swatch[data-index="5"]');
    await waitUntil(page, 'the page to announce that rendering failed',
      () => document.querySelector('#announce').textContent === 'Rendering the screen failed');
    await nothingShown('a new search');

    await page.evaluate(() => { globalThis.refuseRendering = false; });
    await page.click('.swatch[data-index="5"]');
    assert.equal((await downloadOf(page, SCREEN_LINK)).bytes.length, 16002, 'rendering again once the engine can');
    assert.ok(await page.isHidden('#message'));
    assert.deepEqual(errors, [], 'no script error on the page');
  } finally {
    await context.close();
  }
});

test('a 16-bit PPM file is read at its true values', () => withPage({}, async ({ page }) => {
  const samples = Buffer.alloc(320 * 200 * 6);
  const expected = Buffer.alloc(320 * 200 * 3);
  for (let i = 0; i < 320 * 200 * 3; ++i) {
    const v = (i * 2654435761) % 65536;
    samples.writeUInt16BE(v, 2 * i);
    expected[i] = Math.round((255 * v) / 65535);
  }
  await chooseFile(page, 'deep.ppm', Buffer.concat([Buffer.from('P6\n320 200\n65535\n'), samples]));
  assert.ok((await sourceOf(page)).equals(expected), 'a 320 x 200 one is used as it stands');
}));

test('a screen file opens as screendecode shows it, with its four colours', () => withPage({}, async ({ page }) => {
  await chooseFile(page, 'saved.scr', native.screen);
  const preview = await downloadOf(page, 'a[download="saved.png"][href]');
  assert.ok((await pixelsOfPng(page, preview.bytes)).equals(native.previewRgb));
  const { bck, fore, brd, aux } = setOf(native.screen);
  assert.match(await page.textContent('#caption'), new RegExp(`brd ${brd} .* fore ${fore} .* bck ${bck} .* aux ${aux}`));
  assert.equal(await page.$(SCREEN_LINK), null, 'nothing was searched, so nothing new to save');
  assert.ok(await page.isDisabled('#error-map'), 'no source to measure the screen against');
  assert.ok(await page.isVisible('#framing-note'));
}));

test('a picture is decoded and shrunk off the page\'s thread', () => withPage({}, async ({ page }) => {
  // What the page's own thread decodes or reads back, by the pixels of each; a picture
  // handled there would hold up every click while it is.
  await page.evaluate(() => {
    window.handled = [];
    const note = (what, width, height) => window.handled.push({ what, pixels: width * height });
    const { createImageBitmap: decode } = window;
    window.createImageBitmap = (source, ...rest) => {
      note('createImageBitmap', source.width ?? Infinity, source.height ?? 1);
      return decode(source, ...rest);
    };
    const { drawImage, getImageData } = CanvasRenderingContext2D.prototype;
    CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
      note('drawImage', image.width, image.height);
      return drawImage.call(this, image, ...rest);
    };
    CanvasRenderingContext2D.prototype.getImageData = function (x, y, width, height, ...rest) {
      note('getImageData', width, height);
      return getImageData.call(this, x, y, width, height, ...rest);
    };
  });
  const workers = [];
  page.on('worker', (worker) => workers.push(new URL(worker.url()).pathname));
  await chooseFile(page, 'large.png', png(4000, 3000, (x, y) => [x & 255, y & 255, 90]), 'image/png');
  assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.length === 16002);
  assert.ok(workers.includes('/picture-worker.js'), workers.join(' '));
  const handled = await page.evaluate(() => window.handled);
  assert.ok(handled.some(({ what }) => what === 'drawImage'), 'the copy shown under the crop box is drawn here');
  // At most the copy shown (960 x 600), never the picture's 12 megapixels.
  assert.deepEqual(handled.filter(({ pixels }) => pixels > 960 * 600), []);
}));

test('files opened in quick succession leave the workers of one open, whichever answers first', () => withPage({ cores: 2 }, async ({ page }) => {
  // A large picture, slow to decode, then small ones that answer before it: each open a
  // later one replaces is ended, and what it made released, not merely not shown.
  const files = [png(4000, 3000, () => [40, 80, 120]), ...[1, 2, 3, 4].map((n) => png(320, 200, () => [40 * n, 90, 90]))];
  for (const [i, file] of files.entries()) {
    await chooseFile(page, `quick-${i}.png`, file, 'image/png');
  }
  await answeredAfter(page, 0);
  assert.equal((await downloadOf(page, SCREEN_LINK)).name, 'quick-4.scr', 'the last file chosen is the one shown');
  const workers = () => page.workers().map((worker) => new URL(worker.url()).pathname).sort();
  const oneOpen = ['/picture-worker.js', '/search-worker.js', '/search-worker.js'];
  await eventually(`the workers of one open, ${oneOpen.join(' ')}`, () => workers().join(' ') === oneOpen.join(' '))
    .catch((error) => assert.fail(`${error.message}; running: ${workers().join(' ')}`));
}));

test('a picture chosen while the engine still compiles waits for it', async () => {
  const context = await browser.newContext({ acceptDownloads: true, serviceWorkers: 'block' });
  try {
    // The engine arrives a second late, as on a slow line.
    await context.route('**/engine.wasm', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await route.continue();
    });
    const page = await context.newPage();
    await page.goto(`${server.origin}/`);
    assert.ok(await page.isVisible('#preparing'));
    await chooseFile(page, 'early.png', png(320, 200, () => [90, 90, 90]), 'image/png');
    assert.equal((await downloadOf(page, SCREEN_LINK)).name, 'early.scr');
    assert.ok(await page.isHidden('#preparing'));
  } finally {
    await context.close();
  }
});

test('a decoding past its time limit is given up, in words', () => withPage({}, async ({ page }) => {
  const slow = png(7000, 7000, () => [40, 80, 120]).toString('base64');
  const answer = await page.evaluate(async (base64) => {
    const { openFile } = await import('./open.js');
    const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'slow.png', { type: 'image/png' });
    return openFile(new AbortController().signal, file, { seconds: 0.05 });
  }, slow);
  assert.equal(answer.refused, '“slow.png” took more than 0.05 s to decode, and was given up.');
}));

test('after a first visit the page loads and converts with its server gone', async () => {
  const site = await servePage();
  const { context, page, errors } = await openPage(browser, site.origin, { offline: true });
  try {
    await within('the service worker to keep the site', page.evaluate(() => navigator.serviceWorker.ready));
    await page.waitForSelector('#offline:not([hidden])');
    await site.close();
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#sample');
    assert.ok((await downloadOf(page, SCREEN_LINK)).bytes.equals(byDefault.screen));
    assert.equal(await page.evaluate(async () => (await caches.keys()).filter((key) => key.startsWith('screenconv-')).length), 1,
      'one cache, of this build');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a new build is fetched past the HTTP cache, and waits until the open page is reloaded to run it', async () => {
  // A copy of the site on a host that lets browsers keep every file an hour.
  const dir = mkdtempSync(join(tmpdir(), 'screenconv-site-'));
  cpSync(PAGE_DIR, dir, { recursive: true });
  const site = await servePage(dir, { cacheControl: 'max-age=3600' });
  // No routes here: the browser's HTTP cache works only without them.
  const context = await browser.newContext({ serviceWorkers: 'allow' });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(`${site.origin}/`);
    await within('the service worker to keep the site', page.evaluate(() => navigator.serviceWorker.ready));
    await page.reload();  // a visitor back, the page now the kept site's
    await page.waitForSelector('body[data-ready="true"]');
    const build = (text) => (text.includes('// the next build') ? 'next' : 'first');
    const fetched = (file) => page.evaluate(async (name) => (await fetch(name)).text(), file);
    assert.equal(build(await fetched('search-worker.js')), 'first');

    // The next build: other files, and so another cache name.
    for (const file of ['page.js', 'search-worker.js']) {
      appendFileSync(join(dir, file), '\n// the next build\n');
    }
    const worker = readFileSync(join(dir, 'sw.js'), 'utf8');
    const version = /const VERSION = '([^']+)'/.exec(worker)[1];
    writeFileSync(join(dir, 'sw.js'), worker.replace(version, `${version}-next`));
    await within('the new build to be fetched', page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update()));
    await page.waitForSelector('#update:not([hidden])');
    const kept = await page.evaluate(async (name) => (await (await caches.open(name)).match('page.js')).text(), `screenconv-${version}-next`);
    assert.equal(build(kept), 'next', 'the new build\'s cache holds its own page.js, not the HTTP cache\'s');
    // A searcher started now, after a cancel say, is still the open page's own build.
    assert.equal(build(await fetched('search-worker.js')), 'first', 'the open page keeps its build');
    await page.click('#sample');
    await page.waitForSelector(SCREEN_LINK);

    await Promise.all([page.waitForNavigation(), page.click('#update-reload')]);
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(build(await fetched('search-worker.js')), 'next', 'reloaded, the page runs the new build');
    assert.ok(await page.isHidden('#update'));
    assert.deepEqual(await page.evaluate(async () => (await caches.keys()).filter((key) => key.startsWith('screenconv-'))),
      [`screenconv-${version}-next`], 'the old build\'s cache is gone');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await site.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('no request leaves the page\'s origin', () => withPage({}, async ({ page, requests }) => {
  await page.click('#sample');
  await page.waitForSelector(SCREEN_LINK);
  await chooseFile(page, 'picture.png', png(64, 40, (x, y) => [x * 4, y * 6, 0]), 'image/png');
  await page.waitForSelector(SCREEN_LINK);
  const foreign = requests.filter((url) => !url.startsWith(`${server.origin}/`) && !url.startsWith('blob:'));
  assert.deepEqual(foreign, []);
  assert.ok(server.served.includes('/search-worker.js') && server.served.includes('/picture-worker.js') && server.served.includes('/engine.wasm'));
  // And the page forbids them itself, for hosts where nothing watches.
  assert.match(await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content'), /default-src 'self'/);
}));

test('the page names the version the tools were built as', () => withPage({}, async ({ page }) => {
  assert.equal(await page.textContent('#version'), process.env.SCREENCONV_VERSION);
}));
