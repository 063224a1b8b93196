// The binding's rendering: what the engine refuses comes back as null, never as the
// bytes an earlier rendering left behind, and a refusal leaves the engine fit to go on.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineInNode } from '../harness.mjs';

let engine;
let DEFAULT_LOOK;
let source;
before(async () => {
  ({ engine, DEFAULT_LOOK } = await engineInNode());
  const examples = process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname;
  source = readFileSync(join(examples, 'astronaut.ppm')).subarray(15);
});

test('a set or a look the engine refuses renders as null, and the next good rendering is unharmed', () => {
  const good = engine.render(source, DEFAULT_LOOK, 0);
  assert.ok(good && good.screen.length === engine.screenFileSize);
  const refused = {
    'set before the first': [-1, {}],
    'set past the last': [engine.sets.length, {}],
    'renderer past the last': [0, { renderer: engine.renderers.length }],
    'strength over 100': [0, { strength: 101 }],
    'scan unknown': [0, { scan: 2 }],
  };
  for (const [what, [set, look]] of Object.entries(refused)) {
    assert.equal(engine.render(source, { ...DEFAULT_LOOK, ...look }, set), null, what);
  }
  const again = engine.render(source, DEFAULT_LOOK, 0);
  assert.deepEqual([again.preview, again.screen], [good.preview, good.screen]);
});
