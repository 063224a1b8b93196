// The names of the files the page offers: the picture's own, its letters kept in any
// script, with only what a file system refuses replaced.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { baseName } from '../../open.js';

test('a download is named after its picture, letters and spaces kept', () => {
  const cases = [
    ['astronaut.ppm', 'astronaut'],
    ['Fjärran på Öland.jpg', 'Fjärran på Öland'],
    ['東京タワー.png', '東京タワー'],
    ['Ελλάδα 2026.webp', 'Ελλάδα 2026'],
    ['café.au.lait.jpeg', 'café.au.lait'],
    ['no extension', 'no extension'],
    ['a:b*c?d"e<f>g|h\\i/j.png', 'a_b_c_d_e_f_g_h_i_j'],
    ['tab\there\u0007.png', 'tab_here_'],
    ['C1 \u0085 control.png', 'C1 _ control'],
    ['trailing dots... .png', 'trailing dots'],
    ['.png', 'picture'],
    ['', 'picture'],
    [undefined, 'picture'],
  ];
  for (const [name, expected] of cases) {
    assert.equal(baseName(name), expected, JSON.stringify(name));
  }
});
