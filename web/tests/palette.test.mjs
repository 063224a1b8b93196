// A palette loaded from a file is the palette everywhere the page shows a colour: the
// swatches and their tooltips, the role menus, the caption, the eight best's chips and what
// a screen reader is told; a colour the display does not have goes by its index and value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answeredWhole, openPage, servedSite } from './harness.mjs';

// The display's colours with index 10 made grey.
const HEX = ['000000', 'FFFFFF', 'B61F21', '4DF0FF', 'B43FFF', '44E237', '1A34FF', 'DCD71B', 'CA5400', 'E9B072', '808080',
  '9AF7FD', 'E09FFF', '8FE493', '8290FF', 'E5DE85'];
const PALETTE = `${HEX.join('\n')}\n`;  // the RRGGBB list form
const rgbOf = (hex) => `rgb(${hex.match(/../g).map((pair) => parseInt(pair, 16)).join(', ')})`;

const site = servedSite();

const answered = answeredWhole;

// Every colour shown: each swatch, each role menu's entries, each chip with the index
// its tooltip names, and the words of the caption, the eight best and the announcement.
const shown = (page) => page.evaluate(() => ({
  swatches: [...document.querySelectorAll('.swatch')].map((swatch) => ({
    title: swatch.title, colour: getComputedStyle(swatch.querySelector('.chip')).backgroundColor,
    said: swatch.textContent })),
  menus: [...document.querySelectorAll('#roles select')].map((select) => [...select.options].slice(1).map((o) => o.text)),
  chips: [...document.querySelectorAll('#caption .chip, .alternative .chip')].map((chip) => ({
    title: chip.title, colour: getComputedStyle(chip).backgroundColor })),
  caption: document.querySelector('#caption').textContent,
  best: [...document.querySelectorAll('.alternative input')].map((radio) => radio.getAttribute('aria-label')),
  announced: document.querySelector('#announce').textContent,
}));

test('a loaded palette is shown and named wherever a colour is', async () => {
  const { context, page, errors } = await openPage(site.browser, site.server.origin);
  try {
    // The dither judge's best for the sample has background 10, pink.
    await page.click('summary:text("Dithering")');
    await page.selectOption('#judge', 'dither');
    await page.click('#sample');
    await answered(page);
    const before = await shown(page);
    assert.equal(before.swatches[10].title, '10 pink #E79293');
    assert.ok(before.caption.includes('bck 10 pink'), before.caption);

    await page.locator('#palette-file').setInputFiles({ name: 'grey.hex', mimeType: 'text/plain', buffer: Buffer.from(PALETTE) });
    await page.waitForSelector('#palette-note:text("grey.hex")');
    await answered(page);
    await page.selectOption('#role-bck', '10');
    await answered(page);
    const after = await shown(page);

    assert.deepEqual(after.swatches.map(({ colour }) => colour), HEX.map(rgbOf));
    assert.equal(after.swatches[10].title, '10 #808080');
    assert.ok(after.swatches[10].said.includes('#808080') && !after.swatches[10].said.includes('pink'), after.swatches[10].said);
    assert.deepEqual(after.swatches.filter((_, i) => i !== 10).map(({ title }) => title),
      before.swatches.filter((_, i) => i !== 10).map(({ title }) => title), 'the others keep their names');
    for (const menu of after.menus) {
      assert.match(menu[10], /^10 #808080( — no set)?$/);
    }
    assert.equal(after.chips.length, 4 * 9, 'the caption\'s four and the eight best\'s');
    for (const { title, colour } of after.chips) {
      const [, index, name] = title.match(/^(?:brd|fore|bck|aux) (\d+) (.+)$/);
      assert.equal(colour, rgbOf(HEX[index]), title);
      assert.equal(name, index === '10' ? '#808080' : before.swatches[index].title.split(' ').slice(1, -1).join(' '), title);
    }
    assert.ok(after.caption.includes('bck 10 #808080'), after.caption);
    for (const label of [...after.best, after.announced]) {
      assert.ok(label.includes('background 10 #808080') && !label.includes('pink'), label);
    }

    // And back to the display's own.
    await page.click('button:text("Built-in")');
    await answered(page);
    const again = await shown(page);
    assert.equal(again.swatches[10].title, '10 pink #E79293');
    assert.ok(again.caption.includes('bck 10 pink'), again.caption);
    assert.deepEqual(errors, [], 'no script error on the page');
  } finally {
    await context.close();
  }
});
