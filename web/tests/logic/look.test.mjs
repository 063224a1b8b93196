// The engine's look of the screen as the binding offers it: renderers by name, the
// picture's adjustments, palettes read from a file, and the search and rendering under
// them, where no palette means the built-in one to the byte.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineInNode } from '../harness.mjs';

let engine;
let DEFAULT_LOOK;
let sample;
before(async () => {
  ({ engine, DEFAULT_LOOK } = await engineInNode());
  const examples = process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname;
  sample = readFileSync(join(examples, 'astronaut.ppm')).subarray(15);
});

// The totals of the first `count` sets, every one scored to the end.
function totals(look, count = 24) {
  const { totals: scored, reason } = engine.score(sample, { ...DEFAULT_LOOK, ...look }, Array.from({ length: count }, (_, i) => i), 0);
  assert.ok(scored, reason);
  return Array.from(scored);
}

const rendering = (look, set) => engine.render(sample, { ...DEFAULT_LOOK, ...look }, set);

test('the renderers are named as screenpick names them, floyd-steinberg first', () => {
  assert.deepEqual(engine.renderers.map(({ name }) => name), ['floyd-steinberg', 'jarvis', 'stucki', 'burkes', 'sierra',
    'sierra-2', 'sierra-lite', 'atkinson', 'bayer-2', 'bayer-4', 'bayer-8', 'none']);
  assert.deepEqual(engine.renderers.map(({ diffuses }) => diffuses), [...Array(8).fill(true), ...Array(4).fill(false)]);
  assert.equal(engine.renderers[DEFAULT_LOOK.renderer].name, 'floyd-steinberg', 'the default look draws as screenpick does');
});

test('no palette scores and renders as the built-in palette given', () => {
  const builtIn = { palette: engine.palette };
  assert.deepEqual(totals(builtIn), totals({}));
  assert.deepEqual(rendering(builtIn, 7), rendering({}, 7));
});

test('another renderer or palette changes the totals, and a choice out of range is refused', () => {
  const plain = totals({});
  assert.notDeepEqual(totals({ renderer: 9 }), plain);
  assert.notDeepEqual(totals({ renderer: 1, strength: 60, scan: 1 }), plain);
  const reversed = new Uint8Array(48);
  for (let i = 0; i < 16; i++) {
    reversed.set(engine.palette.subarray(3 * (15 - i), 3 * (16 - i)), 3 * i);
  }
  assert.notDeepEqual(totals({ palette: reversed }), plain);
  assert.equal(rendering({ renderer: 12 }, 0), null);
  assert.equal(rendering({ strength: 101 }, 0), null);
  assert.match(engine.score(sample, { ...DEFAULT_LOOK, renderer: 12 }, [0], 1).reason, /./, 'refused in the scorer\'s words');
  assert.match(engine.score(sample, { ...DEFAULT_LOOK, judge: 'sharp' }, [0], 1).reason, /./, 'a judge by no name too');
  // Each judge its own totals, the renderer's own error that of the dither judge.
  assert.notDeepEqual(totals({ judge: 'eye' }), totals({ judge: 'dither' }));
});

test('adjustments tune a copy of the source, neutral ones not at all', () => {
  const neutral = { brightness: 0, contrast: 0, saturation: 0, gamma: 100 };
  const copy = Uint8Array.from(sample);
  assert.deepEqual(engine.adjust(copy, neutral), copy);
  assert.equal(engine.adjust(copy, { ...neutral, gamma: 0 }), null);
  assert.ok(engine.adjust(copy, { ...neutral, brightness: -100 }).every((v) => v === 0));
  assert.deepEqual(copy, Uint8Array.from(sample), 'the source handed in is left as it was');
});

test('a palette file is read as screenpick reads it, or refused in one line', () => {
  const lines = Array.from({ length: 16 }, (_, i) => (i * 0x111111).toString(16).padStart(6, '0'));
  const read = (text) => engine.readPalette(new TextEncoder().encode(text));
  assert.deepEqual(Array.from(read(`${lines.join('\n')}\n`).rgb.subarray(3, 6)), [0x11, 0x11, 0x11]);
  assert.equal(read(`${lines.slice(1).join('\n')}\n`).reason, 'holds 15 colours; a display palette has exactly 16');
  assert.equal(read('GIMP Palette\n1 2 300\n').reason, 'line 2: expected a colour as red, green and blue, each 0 to 255');
});

test('each call takes its own inputs: one call\'s source or look never leaks into the next', () => {
  const dark = new Uint8Array(sample.length);
  const sampleFirst = engine.render(sample, DEFAULT_LOOK, 3);
  engine.render(dark, { ...DEFAULT_LOOK, renderer: 9, palette: engine.palette.map((v) => 255 - v) }, 3);
  assert.deepEqual(engine.render(sample, DEFAULT_LOOK, 3), sampleFirst, 'a rendering');
  assert.deepEqual(engine.errorMap(dark, dark), new Uint8Array(320 * 200), 'an error map of its own source');
  assert.deepEqual(engine.sourcePpm(sample).subarray(15), new Uint8Array(sample), 'a source file of its own source');
  assert.throws(() => engine.render(sample.subarray(1), DEFAULT_LOOK, 3), RangeError, 'a source of the wrong size');
});
