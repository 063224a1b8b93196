// The command behind the page: for a table of choices, the screenpick command line the
// page shows (and copies), run by a shell with native screenpick on the source file the
// page offers, writes the page's screen file byte for byte.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { SCREEN_LINK, answeredWhole, chooseFile, downloadOf, openPage, png, servedSite } from './harness.mjs';

const SCREENPICK = process.env.SCREENCONV_SCREENPICK;
const SAMPLE_PPM = readFileSync(join(process.env.SCREENCONV_EXAMPLES, 'astronaut.ppm'));

// The display's palette with index 10 made grey, as a GIMP palette.
const GREY_TEN = ['GIMP Palette', ...['000000', 'FFFFFF', 'B61F21', '4DF0FF', 'B43FFF', '44E237', '1A34FF', 'DCD71B', 'CA5400',
  'E9B072', '808080', '9AF7FD', 'E09FFF', '8FE493', '8290FF', 'E5DE85'].map((hex) =>
  hex.match(/../g).map((pair) => parseInt(pair, 16)).join(' '))].join('\n') + '\n';

before(() => {
  if (!existsSync(SCREENPICK ?? '')) {
    throw new Error(`no native screenpick at ${SCREENPICK}`);
  }
});
const site = servedSite();
const answered = answeredWhole;

// Each step is one choice made as a visitor makes it; `command` the line the page must show.
const steps = {
  number: (key, value) => async (page) => {
    await page.fill(`#${key}`, value);
    await page.dispatchEvent(`#${key}`, 'change');
  },
  // A slider let go at a place, as a drag ends there.
  range: (key, at) => (page) => page.$eval(`#${key}-range`, (range, place) => {
    range.value = place;
    range.dispatchEvent(new Event('change'));
  }, at),
  select: (id, value) => (page) => page.selectOption(`#${id}`, value),
  renderer: (label) => (page) => page.selectOption('#renderer', { label }),
  swatch: (index, clicks) => async (page) => {
    for (let i = 0; i < clicks; ++i) {
      await page.click(`.swatch[data-index="${index}"]`);
      await answered(page);
    }
  },
  palette: (name, text) => async (page) => {
    await page.locator('#palette-file').setInputFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
    await page.waitForSelector(`#palette-note:text("${name}")`);
  },
  pick: (rank) => (page) => page.click(`.alternative >> nth=${rank - 1}`),
};

const CASES = [
  { name: 'the sample as it is', command: 'screenpick astronaut.ppm' },
  { name: 'the sample ranked by the dither judge', steps: [steps.select('judge', 'dither')],
    command: 'screenpick --judge dither astronaut.ppm' },
  // Gamma's slider moves by ratios: halfway from the middle to the left end is 0.50.
  { name: 'gamma from its slider', steps: [steps.range('gamma', '-100')], command: 'screenpick --gamma 0.50 astronaut.ppm' },
  { name: 'adjustments, gamma in two decimals', steps: [steps.number('brightness', '30'), steps.number('gamma', '1.5')],
    command: 'screenpick --brightness 30 --gamma 1.50 astronaut.ppm' },
  { name: 'contrast and saturation under another renderer, weaker, left to right',
    steps: [steps.number('contrast', '-40'), steps.number('saturation', '60'), steps.renderer('jarvis'),
      steps.number('strength', '50'), steps.select('scan', '1')],
    command: 'screenpick --dither jarvis --strength 50 --scan left-to-right --contrast -40 --saturation 60 astronaut.ppm' },
  { name: 'an ordered pattern laid on weaker, where the scan does not count',
    steps: [steps.select('scan', '1'), steps.renderer('bayer-4'), steps.number('strength', '70')],
    command: 'screenpick --dither bayer-4 --strength 70 astronaut.ppm' },
  { name: 'colours required and excluded, a role, and the third best',
    steps: [steps.swatch(3, 1), steps.swatch(10, 2), steps.select('role-brd', '0'), steps.pick(3)],
    command: 'screenpick --pick 3 --with 3 --without 10 --brd 0 astronaut.ppm' },
  { name: 'a palette file whose name the shell must have quoted, and a role in its colour',
    steps: [steps.palette('grey ten.gpl', GREY_TEN), steps.select('role-bck', '10'), steps.pick(2)],
    command: "screenpick --pick 2 --bck 10 --palette 'grey ten.gpl' astronaut.ppm" },
  { name: 'a photo framed by the page, under adjustments, its source offered before them',
    file: ['-photo.png', png(960, 500, (x, y) => [x & 255, (x * y) & 255, y & 255])],
    steps: [steps.number('brightness', '-20'), steps.number('saturation', '-100')],
    command: 'screenpick --brightness -20 --saturation -100 ./-photo.ppm' },
];

for (const c of CASES) {
  test(c.name, async () => {
    const { context, page, errors } = await openPage(site.browser, site.server.origin);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.server.origin });
    const dir = mkdtempSync(join(tmpdir(), 'screenconv-command-'));
    try {
      if (c.file) {
        await chooseFile(page, c.file[0], c.file[1], 'image/png');
      } else {
        await page.click('#sample');
      }
      await answered(page);
      await page.click('summary:text("Picture")');
      await page.click('summary:text("Dithering")');
      await page.click('summary:text("Command line")');
      for (const step of c.steps ?? []) {
        await step(page);
        await answered(page);
      }
      const command = await page.textContent('#command');
      assert.equal(command, c.command);
      await page.click('#copy-command');
      await page.waitForSelector('#copied:text("Copied.")');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), command, 'Copy puts the command on the clipboard');
      const source = await downloadOf(page, '#download-source[href]');
      if (!c.file) {
        assert.ok(source.bytes.equals(SAMPLE_PPM), 'the sample is its own source');
      }
      writeFileSync(join(dir, source.name), source.bytes);
      writeFileSync(join(dir, 'grey ten.gpl'), GREY_TEN);
      const screen = await downloadOf(page, SCREEN_LINK);
      execFileSync('sh', ['-c', command], { cwd: dir, env: { ...process.env, PATH: `${dirname(SCREENPICK)}:${process.env.PATH}` } });
      const written = readFileSync(join(dir, source.name.replace(/\.ppm$/, '.scr')));
      assert.ok(written.equals(screen.bytes), `${command} writes the page's ${screen.name}`);
      assert.deepEqual(errors, [], 'no script error on the page');
    } finally {
      await context.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
