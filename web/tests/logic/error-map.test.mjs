// The page's map of where the screen strays from its source, from the engine.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineInNode } from '../harness.mjs';

let engine;
before(async () => {
  ({ engine } = await engineInNode());
});
const source = () => readFileSync(join(process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname,
  'astronaut.ppm')).subarray(15);

test('the error map is nothing where the screen is the source, and deepest where it strays most', () => {
  assert.ok(engine.errorMap(source(), source()).every((v) => v === 0));
  const off = Uint8Array.from(source());
  off.set([255 - off[0], 255 - off[1], 255 - off[2]], 0);  // one pixel far off, at the top left
  const map = engine.errorMap(source(), off);
  assert.equal(map[0], 255);
  assert.ok(map.subarray(1).every((v) => v === 0));
});
