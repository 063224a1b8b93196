// The engine's exports for the look of the screen: renderers by name, the picture's
// adjustments, palettes read from a file, and the search and rendering under them, which
// under the defaults are the plain exports' to the byte.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineInNode, PAGE_DIR } from '../harness.mjs';

const SOURCE_BYTES = 320 * 200 * 3;
let wasm;
let sample;
before(async () => {
  const { createEngine } = await engineInNode();
  wasm = await createEngine({ wasmBinary: readFileSync(join(PAGE_DIR, 'engine.wasm')) });
  const examples = process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname;
  sample = readFileSync(join(examples, 'astronaut.ppm')).subarray(15);
});

// Runs use with `bytes` copied into the engine's memory, freed after.
function inEngine(bytes, use) {
  const ptr = wasm._malloc(Math.max(1, bytes.length));
  wasm.HEAPU8.set(bytes, ptr);
  try {
    return use(ptr);
  } finally {
    wasm._free(ptr);
  }
}

// The totals of the first `count` sets, every one scored to the end.
function totals(look, count = 24) {
  return inEngine(sample, (source) => inEngine(new Uint8Array(Int32Array.from({ length: count }, (_, i) => i).buffer),
    (numbers) => inEngine(new Uint8Array(8 * count), (out) => {
      const status = look
        ? wasm._web_score_look(source, numbers, count, 0, 0, 0, look.renderer, look.strength, look.scan, look.palette || 0, out)
        : wasm._web_score(source, numbers, count, 0, 0, 0, out);
      assert.equal(status, 0, wasm.UTF8ToString(wasm._web_score_reason(status)));
      return Array.from(new Float64Array(wasm.HEAPU8.slice(out, out + 8 * count).buffer));
    })));
}

function rendering(look, set) {
  return inEngine(sample, (source) => inEngine(new Uint8Array(SOURCE_BYTES), (preview) =>
    inEngine(new Uint8Array(wasm._web_screen_file_size()), (screen) => {
      const done = look
        ? wasm._web_render_look(source, set, look.renderer, look.strength, look.scan, look.palette || 0, preview, screen)
        : wasm._web_render(source, set, preview, screen);
      return done ? [wasm.HEAPU8.slice(preview, preview + SOURCE_BYTES), wasm.HEAPU8.slice(screen, screen + 16002)] : null;
    })));
}

function readPalette(text) {
  const bytes = new TextEncoder().encode(text);
  return inEngine(bytes, (ptr) => inEngine(new Uint8Array(48 + 200), (out) => {
    const ok = wasm._web_read_palette(ptr, bytes.length, out, out + 48, 200);
    return ok ? { rgb: wasm.HEAPU8.slice(out, out + 48) } : { message: wasm.UTF8ToString(out + 48) };
  }));
}

test('the renderers are named as screenpick names them, floyd-steinberg first', () => {
  const names = Array.from({ length: wasm._web_renderer_count() }, (_, i) => wasm.UTF8ToString(wasm._web_renderer_name(i)));
  assert.deepEqual(names, ['floyd-steinberg', 'jarvis', 'stucki', 'burkes', 'sierra', 'sierra-2', 'sierra-lite',
    'atkinson', 'bayer-2', 'bayer-4', 'bayer-8', 'none']);
  assert.equal(wasm._web_renderer_name(12), 0);
  assert.deepEqual(names.map((_, i) => wasm._web_renderer_diffuses(i)), [1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0]);
});

test('the default look scores and renders as the plain exports do', () => {
  const palette = wasm._web_palette();
  assert.deepEqual(totals({ renderer: 0, strength: 100, scan: 0, palette }), totals(null));
  assert.deepEqual(rendering({ renderer: 0, strength: 100, scan: 0 }, 7), rendering(null, 7));
});

test('another renderer or palette changes the totals, and a choice out of range is refused', () => {
  const plain = totals(null);
  assert.notDeepEqual(totals({ renderer: 9, strength: 100, scan: 0 }), plain);
  assert.notDeepEqual(totals({ renderer: 1, strength: 60, scan: 1 }), plain);
  const reversed = new Uint8Array(48);
  const builtIn = wasm.HEAPU8.slice(wasm._web_palette(), wasm._web_palette() + 48);
  for (let i = 0; i < 16; i++) {
    reversed.set(builtIn.subarray(3 * (15 - i), 3 * (16 - i)), 3 * i);
  }
  const swapped = inEngine(reversed, (palette) => totals({ renderer: 0, strength: 100, scan: 0, palette }));
  assert.notDeepEqual(swapped, plain);
  assert.equal(rendering({ renderer: 12, strength: 100, scan: 0 }, 0), null);
  assert.equal(rendering({ renderer: 0, strength: 101, scan: 0 }, 0), null);
});

test('adjustments tune the source in place, neutral ones not at all', () => {
  inEngine(sample, (source) => {
    assert.equal(wasm._web_adjust(source, 0, 0, 0, 100), 1);
    assert.deepEqual(wasm.HEAPU8.slice(source, source + SOURCE_BYTES), new Uint8Array(sample));
    assert.equal(wasm._web_adjust(source, 0, 0, 0, 0), 0);
    assert.equal(wasm._web_adjust(source, -100, 0, 0, 100), 1);
    assert.ok(wasm.HEAPU8.slice(source, source + SOURCE_BYTES).every((v) => v === 0));
  });
  const gamma = (text) => inEngine(new TextEncoder().encode(`${text}\0`), (ptr) => wasm._web_gamma(ptr));
  assert.deepEqual(['1', '1.5', '0.25', '4', '0', '4.5', '1.234', 'x'].map(gamma), [100, 150, 25, 400, 0, 0, 0, 0]);
});

test('a palette file is read as screenpick reads it, or refused in one line', () => {
  const lines = Array.from({ length: 16 }, (_, i) => (i * 0x111111).toString(16).padStart(6, '0'));
  const read = readPalette(`${lines.join('\n')}\n`);
  assert.deepEqual(Array.from(read.rgb.subarray(3, 6)), [0x11, 0x11, 0x11]);
  assert.equal(readPalette(`${lines.slice(1).join('\n')}\n`).message, 'holds 15 colours; a display palette has exactly 16');
  assert.equal(readPalette('GIMP Palette\n1 2 300\n').message,
    'line 2: expected a colour as red, green and blue, each 0 to 255');
});
