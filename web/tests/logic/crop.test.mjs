// The crop box's maths: it stays inside the picture, keeps the screen's shape, and a
// dragged corner leaves the opposite one where it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ASPECT, clampCrop, coverCrop, cropPixels, dragCrop, keyCrop } from '../../crop.js';

const near = (actual, expected, what) => {
  for (const key of Object.keys(expected)) {
    assert.ok(Math.abs(actual[key] - expected[key]) < 1e-9, `${what}: ${key} is ${actual[key]}, not ${expected[key]}`);
  }
};
const inside = (picture, crop, what) => {
  assert.ok(crop.x >= 0 && crop.y >= 0 && crop.x + crop.w <= picture.width + 1e-9 && crop.y + crop.h <= picture.height + 1e-9,
    `${what}: ${JSON.stringify(crop)} inside ${picture.width} x ${picture.height}`);
  assert.ok(Math.abs(crop.w / crop.h - ASPECT) < 1e-9, `${what}: shape`);
};

test('the first box is the largest in the middle', () => {
  const cases = [
    { picture: { width: 640, height: 400 }, crop: { x: 0, y: 0, w: 640, h: 400 } },
    { picture: { width: 960, height: 200 }, crop: { x: 320, y: 0, w: 320, h: 200 } },
    { picture: { width: 100, height: 100 }, crop: { x: 0, y: 18.75, w: 100, h: 62.5 } },
    { picture: { width: 3, height: 1 }, crop: { x: 0.7, y: 0, w: 1.6, h: 1 } },
  ];
  for (const { picture, crop } of cases) {
    near(coverCrop(picture), crop, `${picture.width} x ${picture.height}`);
  }
});

test('a dragged corner keeps the opposite corner, and the box inside the picture', () => {
  const picture = { width: 1000, height: 1000 };
  const start = { x: 200, y: 200, w: 320, h: 200 };
  const cases = [
    { handle: 'se', dx: 160, dy: 0, crop: { x: 200, y: 200, w: 480, h: 300 } },
    { handle: 'se', dx: 0, dy: 100, crop: { x: 200, y: 200, w: 480, h: 300 } },
    { handle: 'nw', dx: -160, dy: -10, crop: { x: 40, y: 100, w: 480, h: 300 } },
    { handle: 'ne', dx: 5000, dy: 0, crop: { x: 200, y: 0, w: 640, h: 400 } },   // stopped by the top
    { handle: 'sw', dx: 0, dy: 5000, crop: { x: 0, y: 200, w: 520, h: 325 } },  // by the left edge
    { handle: 'se', dx: -5000, dy: -5000, crop: { x: 200, y: 200, w: 16, h: 10 } },  // the smallest box
    { handle: 'move', dx: 5000, dy: -5000, crop: { x: 680, y: 0, w: 320, h: 200 } },
  ];
  for (const { handle, dx, dy, crop } of cases) {
    const dragged = dragCrop(picture, start, handle, dx, dy);
    near(dragged, crop, `${handle} by ${dx}, ${dy}`);
    inside(picture, dragged, handle);
  }
});

test('keys move and resize the box, and Home puts the largest back', () => {
  const picture = { width: 800, height: 800 };
  const crop = { x: 100, y: 100, w: 320, h: 200 };
  const cases = [
    { key: 'ArrowRight', crop: { x: 108, y: 100, w: 320 } },
    { key: 'ArrowUp', crop: { x: 100, y: 92, w: 320 } },
    { key: 'ArrowRight', shift: true, crop: { x: 100, y: 100, w: 328 } },
    { key: 'ArrowDown', shift: true, crop: { x: 100, y: 100, w: 312 } },
    { key: 'PageDown', crop: { x: 100, y: 180, w: 320 } },
    { key: 'Home', crop: { x: 0, y: 150, w: 800 } },
  ];
  for (const c of cases) {
    near(keyCrop(picture, crop, c.key, c.shift), c.crop, `${c.shift ? 'Shift+' : ''}${c.key}`);
  }
  assert.equal(keyCrop(picture, crop, 'a', false), null);
});

test('the pixels cut are whole, at least one, and never past an edge', () => {
  const cases = [
    { picture: { width: 10, height: 10 }, crop: { x: 9.6, y: 9.6, w: 0.4, h: 0.25 }, pixels: { x: 9, y: 9, w: 1, h: 1 } },
    { picture: { width: 3, height: 1 }, crop: coverCrop({ width: 3, height: 1 }), pixels: { x: 1, y: 0, w: 2, h: 1 } },
    { picture: { width: 640, height: 400 }, crop: { x: 0.4, y: 0.5, w: 639.6, h: 399.75 }, pixels: { x: 0, y: 1, w: 640, h: 399 } },
  ];
  for (const { picture, crop, pixels } of cases) {
    assert.deepEqual(cropPixels(picture, crop), pixels, JSON.stringify(crop));
  }
  const clamped = clampCrop({ width: 50, height: 10 }, { x: -5, y: 3, w: 1000 });
  assert.deepEqual(clamped, { x: 0, y: 0, w: 16, h: 10 });
});
