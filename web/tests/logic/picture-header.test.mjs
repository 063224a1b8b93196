// What a file claims, read before it is decoded: sizes, frames and scans past the
// command line's bounds are refused, a JPEG without its end is damaged, and a kind of file
// read here by no rule is no picture the page opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_FRAMES, MAX_SCANS, NOT_A_PICTURE, readHeader, refusal, sizeRefusal } from '../../picture-header.js';
import { readDeepPpm } from '../../deep-ppm.js';
import { png } from '../harness.mjs';

const u32 = (v) => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const u16le = (v) => [v & 255, v >> 8];
const u24le = (v) => [v & 255, (v >> 8) & 255, v >> 16];
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
const bytes = (...parts) => Uint8Array.from(parts.flat());

const pngChunk = (type, data) => [...u32(data.length), ...ascii(type), ...data, 0, 0, 0, 0];
const pngOf = (width, height, ...chunks) => bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  pngChunk('IHDR', [...u32(width), ...u32(height), 8, 2, 0, 0, 0]), ...chunks, pngChunk('IDAT', [1, 2, 3]));

const segment = (marker, body) => [0xff, marker, ...[(body.length + 2) >> 8, (body.length + 2) & 255], ...body];
const frame = (width, height) => segment(0xc2, [8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0]);
const scan = (data) => [...segment(0xda, [1, 1, 0, 0, 63, 0]), ...data];
const jpegOf = (width, height, scans, end = true) => bytes([0xff, 0xd8], frame(width, height),
  ...Array.from({ length: scans }, () => scan([0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56])), end ? [0xff, 0xd9] : []);

const riff = (...chunks) => {
  const body = chunks.flat();
  return bytes(ascii('RIFF'), [...u32(body.length + 4)].reverse(), ascii('WEBP'), body);
};
const webpChunk = (type, data) => [...ascii(type), ...[...u32(data.length)].reverse(), ...data, ...(data.length % 2 ? [0] : [])];
const animatedWebp = (frames) => riff(webpChunk('VP8X', [0x02, 0, 0, 0, ...u24le(99), ...u24le(99)]),
  webpChunk('ANIM', [0, 0, 0, 0, 0, 0]), ...Array.from({ length: frames }, () => webpChunk('ANMF', Array(16).fill(0))));

const u32le = (v) => [...u32(v >>> 0)].reverse();
// A BMP file's headers: the 14-byte file header, then an info header of 40 bytes (32-bit
// sides, and a compression: 1 is run-length coded) or of 12 (16-bit sides).
const bmpOf = (width, height, { info = 40, compression = 0, size = 1080 } = {}) => bytes(ascii('BM'), u32le(size), [0, 0, 0, 0],
  u32le(14 + info), u32le(info), info === 12 ? [...u16le(width), ...u16le(height), 1, 0, 8, 0]
    : [...u32le(width), ...u32le(height), 1, 0, 8, 0, ...u32le(compression), ...Array(20).fill(0)],
  Array(Math.max(0, size - 14 - info)).fill(0));

const gifOf = (frames) => bytes(ascii('GIF89a'), u16le(10), u16le(10), [0, 0, 0],
  ...Array.from({ length: frames }, () => [0x2c, 0, 0, 0, 0, ...u16le(10), ...u16le(10), 0, 2, 2, 0x4c, 0x01, 0]), [0x3b]);

test('what each kind of file claims', () => {
  const cases = [
    { name: 'a real PNG', file: png(64, 40, () => [1, 2, 3]), header: { format: 'PNG', width: 64, height: 40, frames: 1 } },
    { name: 'an animated PNG', file: pngOf(8, 8, pngChunk('acTL', [...u32(12), ...u32(0)])), header: { frames: 12 } },
    { name: 'a progressive JPEG', file: jpegOf(4000, 3000, 10), header: { format: 'JPEG', width: 4000, height: 3000, scans: 10, damaged: false } },
    { name: 'an animated WebP', file: animatedWebp(3), header: { format: 'WebP', width: 100, height: 100, frames: 3 } },
    { name: 'a GIF', file: gifOf(2), header: { format: 'GIF', width: 10, height: 10, frames: 2, damaged: false } },
    { name: 'a BMP', file: bmpOf(64, 40), header: { format: 'BMP', width: 64, height: 40 } },
    { name: 'a BMP stored top down', file: bmpOf(64, -40), header: { format: 'BMP', width: 64, height: 40 } },
    { name: 'a BMP of the oldest header', file: bmpOf(300, 2, { info: 12 }), header: { format: 'BMP', width: 300, height: 2 } },
    { name: 'a PPM file', file: bytes(ascii('P6\n# made by hand\n320 200\n255\n')), header: { format: 'PPM', width: 320, height: 200 } },
  ];
  for (const c of cases) {
    const header = readHeader(c.file);
    if (c.header === null) {
      assert.equal(header, null, c.name);
      continue;
    }
    for (const [key, value] of Object.entries(c.header)) {
      assert.equal(header[key], value, `${c.name}: ${key}`);
    }
    assert.equal(refusal(header), '', c.name);
  }
});

test('what the command line refuses, the page refuses, in words', () => {
  const cases = [
    { name: 'a PNG claiming 100 000 square', file: pngOf(100000, 100000), says: /^is too large to open here: 100000 × 100000 pixels/ },
    { name: 'a PNG a pixel past the widest side', file: pngOf(16385, 1), says: /^is too large/ },
    { name: 'a JPEG past 50 megapixels', file: jpegOf(10000, 5001, 1), says: /^is too large/ },
    { name: 'a JPEG cut short', file: jpegOf(640, 480, 3, false), says: /^is a damaged JPEG file, or one cut short$/ },
    { name: 'a JPEG cut inside its header', file: jpegOf(640, 480, 0, false).subarray(0, 8), says: /^is a damaged JPEG/ },
    { name: 'a JPEG of too many scans', file: jpegOf(400, 400, MAX_SCANS + 1), says: new RegExp(`of ${MAX_SCANS + 1} scans`) },
    { name: 'a WebP of too many frames', file: animatedWebp(MAX_FRAMES + 1), says: new RegExp(`^is an animation of more than ${MAX_FRAMES} frames`) },
    { name: 'a GIF of too many frames', file: gifOf(MAX_FRAMES + 1), says: /^is an animation/ },
    { name: 'an animated PNG of too many frames', file: pngOf(8, 8, pngChunk('acTL', [...u32(100000), ...u32(0)])), says: /^is an animation/ },
    { name: 'a PNG of no pixels', file: pngOf(0, 10), says: /^is a damaged PNG/ },
    { name: 'a 1080-byte run-length BMP claiming 16384 square', file: bmpOf(16384, 16384, { compression: 1 }),
      says: /^is too large to open here: 16384 × 16384 pixels/ },
    { name: 'a BMP a pixel past the widest side', file: bmpOf(16385, 1), says: /^is too large/ },
    { name: 'a BMP of the oldest header past the tallest side', file: bmpOf(1, 20000, { info: 12 }), says: /^is too large/ },
    { name: 'a BMP stored top down, claiming the most rows', file: bmpOf(1, -0x80000000), says: /^is too large/ },
    { name: 'a BMP cut inside its header', file: bmpOf(64, 40).subarray(0, 24), says: /^is a damaged BMP/ },
    { name: 'a BMP of an unknown header', file: bmpOf(64, 40, { info: 20 }), says: /^is a damaged BMP/ },
    { name: 'an icon file, read here by no rule', file: bytes([0, 0, 1, 0, 1, 0], Array(16).fill(0), png(16, 16, () => [0, 0, 0])),
      says: new RegExp(`^${NOT_A_PICTURE}$`) },
    { name: 'a file of no kind at all', file: bytes(ascii('shopping list\n')), says: new RegExp(`^${NOT_A_PICTURE}$`) },
  ];
  for (const c of cases) {
    assert.match(refusal(readHeader(c.file)), c.says, c.name);
  }
  assert.equal(refusal(readHeader(jpegOf(400, 400, MAX_SCANS))), '', 'as many scans as allowed');
});

test('a PPM file\'s size is refused from its header as the command line refuses it', () => {
  const cases = [
    { header: 'P6\n16385 2\n255\n', says: /^is too large to open here: 16385 × 2 pixels/ },
    { header: 'P6\n40000000 1\n255\n', says: /^is too large to open here: 40000000 × 1 pixels/ },
    { header: 'P6\n# a comment\n10000 5001\n255\n', says: /^is too large/ },
    { header: 'P6\n16384 3000\n65535\n', says: /^$/ },
    { header: 'P6\n320 200\n255\n', says: /^$/ },
  ];
  for (const { header, says } of cases) {
    assert.match(sizeRefusal(readHeader(bytes(ascii(header)))), says, JSON.stringify(header));
  }
  assert.equal(readHeader(bytes(ascii('P6\nno size\n'))).width, undefined, 'a header without a size is left to the loader');
});

test('a WebP whose chunk claims more than the file holds ends the walk at the end of the file', () => {
  const claiming = (size) => riff(webpChunk('VP8X', [0x02, 0, 0, 0, ...u24le(99), ...u24le(99)]),
    [...ascii('ANMF'), ...u32le(size), ...Array(16).fill(0)], [...ascii('ANMF'), ...u32le(size), ...Array(16).fill(0)]);
  // Rounded up to even in 32 bits, 0xfffffff8 steps back onto its own chunk again and
  // again, and 0x7fffffff back by 2^31, to walk the file anew for most of a minute.
  for (const size of [0xfffffff8, 0xfffffffe, 0x7fffffff, 0xffffffff]) {
    const header = readHeader(claiming(size));
    assert.equal(header.frames, 1, `a chunk of ${size} bytes, then no other`);
  }
});

test('16-bit PPM samples are read at their true values', () => {
  const ppm = (header, samples) => bytes(ascii(header), samples.flatMap((v) => [v >> 8, v & 255]));
  const read = readDeepPpm(ppm('P6\n# made by hand\n2 1\n65535\n', [0, 257, 65535, 32896, 128, 65278]), 10);
  assert.deepEqual([...read.rgba], [0, 1, 255, 255, 128, 0, 254, 255]);
  assert.deepEqual([...readDeepPpm(ppm('P6\n1 1\n1000\n', [1000, 500, 2]), 10).rgba], [255, 128, 1, 255]);
  assert.equal(readDeepPpm(ppm('P6\n2 2\n255\n', []), 10), null, '8-bit samples are the converter loader\'s');
  assert.equal(readDeepPpm(ppm('P5\n2 2\n65535\n', []), 10), null);
  assert.match(readDeepPpm(ppm('P6\n2 2\n65535\n', [1, 2, 3]), 10).reason, /ends before its last sample/);
  assert.match(readDeepPpm(ppm('P6\n2 2\n70000\n', []), 10).reason, /damaged/);
  assert.deepEqual(readDeepPpm(ppm('P6\n5 3\n65535\n', []), 10).tooLarge, { width: 5, height: 3 });
});
