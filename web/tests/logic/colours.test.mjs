// How the page names a palette's colours: the display's own by name wherever they sit,
// any other by its index and value.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { COLOUR_NAMES, namedColours, roleLabel } from '../../colours.js';
import { describeSet } from '../../result.js';
import { engineInNode } from '../harness.mjs';

let builtIn;
before(async () => {
  ({ palette: builtIn } = (await engineInNode()).engine);
});

test('the display\'s own colours by name, any other by index and value', () => {
  const own = namedColours(builtIn, builtIn);
  assert.deepEqual(own.map(({ label }) => label), COLOUR_NAMES.map((name, i) => `${i} ${name}`));
  assert.equal(own[10].hex, '#E79293');

  const grey = Uint8Array.from(builtIn);
  grey.set([0x80, 0x80, 0x80], 30);
  const named = namedColours(grey, builtIn);
  assert.deepEqual(named[10], { index: 10, hex: '#808080', name: null, label: '10 #808080' });
  assert.deepEqual(named.filter((_, i) => i !== 10), own.filter((_, i) => i !== 10), 'the others keep their names');

  const set = { bck: 10, fore: 7, brd: 0, aux: 14 };
  assert.equal(roleLabel(named, set, 'bck'), 'bck 10 #808080');
  assert.equal(describeSet(set, named), 'border black, foreground yellow, background 10 #808080, auxiliary light blue');
  assert.equal(describeSet(set, own), 'border black, foreground yellow, background pink, auxiliary light blue');
});

test('a colour of the display\'s moved to another index keeps its name', () => {
  const reversed = new Uint8Array(48);
  for (let i = 0; i < 16; ++i) {
    reversed.set(builtIn.subarray(3 * (15 - i), 3 * (15 - i) + 3), 3 * i);
  }
  assert.deepEqual(namedColours(reversed, builtIn).map(({ label }) => label),
    COLOUR_NAMES.map((_, i) => `${i} ${COLOUR_NAMES[15 - i]}`));
});
