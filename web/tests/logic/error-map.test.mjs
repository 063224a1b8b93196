// The page's map of where the screen strays from its source, from the engine.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineInNode } from '../harness.mjs';

let engine;
let DEFAULT_LOOK;
before(async () => {
  ({ engine, DEFAULT_LOOK } = await engineInNode());
});
const source = () => readFileSync(join(process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname,
  'astronaut.ppm')).subarray(15);

test('the dither judge\'s error map is nothing where the screen is the source, and deepest where it strays most', () => {
  const dither = { ...DEFAULT_LOOK, judge: 'dither' };
  assert.ok(engine.errorMap(source(), source(), dither).every((v) => v === 0));
  const off = Uint8Array.from(source());
  off.set([255 - off[0], 255 - off[1], 255 - off[2]], 0);  // one pixel far off, at the top left
  const map = engine.errorMap(source(), off, dither);
  assert.equal(map[0], 255);
  assert.ok(map.subarray(1).every((v) => v === 0));
});

// Under the eye judge the map is the eye's own distance between the two pictures blurred:
// one pixel far off strays over the 5 x 5 pixels the blur spreads it to, most at its own.
test('the eye judge\'s error map spreads one stray pixel over the blur it sees it through', () => {
  assert.equal(DEFAULT_LOOK.judge, 'eye', 'the eye is the page\'s judge');
  const eye = { ...DEFAULT_LOOK, judge: 'eye' };
  assert.ok(engine.errorMap(source(), source(), eye).every((v) => v === 0));
  const off = Uint8Array.from(source());
  const at = (x, y) => y * 320 + x;
  const centre = at(100, 60);
  off.set([255 - off[3 * centre], 255 - off[3 * centre + 1], 255 - off[3 * centre + 2]], 3 * centre);
  const map = engine.errorMap(source(), off, eye);
  assert.equal(map[centre], 255);
  for (let y = 0; y < 200; ++y) {
    for (let x = 0; x < 320; ++x) {
      const near = Math.abs(x - 100) <= 2 && Math.abs(y - 60) <= 2;
      assert.equal(map[at(x, y)] > 0, near, `pixel ${x}, ${y}`);
    }
  }
  const dither = engine.errorMap(source(), off, { ...DEFAULT_LOOK, judge: 'dither' });
  assert.equal(dither.filter((v) => v > 0).length, 1, 'the dither judge\'s map: the one pixel alone');
});
