// The binding's rendering: what the engine refuses comes back as null, never as the
// bytes an earlier rendering left behind, and a refusal leaves the engine fit to go on.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineInNode } from '../harness.mjs';

let engine;
before(async () => {
  ({ engine } = await engineInNode());
  const examples = process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname;
  engine.useSource(readFileSync(join(examples, 'astronaut.ppm')).subarray(15));
});

test('a set or a look the engine refuses renders as null, and the next good rendering is unharmed', () => {
  const good = engine.render(0);
  assert.ok(good && good.screen.length === engine.screenFileSize);
  const refused = {
    'set before the first': [-1, {}],
    'set past the last': [engine.sets.length, {}],
    'renderer past the last': [0, { renderer: engine.renderers.length }],
    'strength over 100': [0, { strength: 101 }],
    'scan unknown': [0, { scan: 2 }],
  };
  const plain = { renderer: 0, strength: 100, scan: 0, palette: null };
  for (const [what, [set, look]] of Object.entries(refused)) {
    engine.useLook({ ...plain, ...look });
    assert.equal(engine.render(set), null, what);
  }
  engine.useLook(plain);
  const again = engine.render(0);
  assert.deepEqual([again.preview, again.screen], [good.preview, good.screen]);
});
