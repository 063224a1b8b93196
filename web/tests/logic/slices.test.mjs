// Cutting a search into slices and joining it again: whatever order the slices come back
// in, the answer is the one-call search's, progress lines and ranking alike, under every
// renderer.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { FIRST_SLICE, SLICE, sliceQueue } from '../../slices.js';
import { engineInNode } from '../harness.mjs';

let engine;
let DEFAULT_LOOK;
let source;
before(async () => {
  ({ engine, DEFAULT_LOOK } = await engineInNode());
  const examples = process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname;
  source = readFileSync(join(examples, 'astronaut.ppm')).subarray(15);
});

test('slices cover every set once, in order, small at first', () => {
  const queue = sliceQueue(100, 3, 8);
  const slices = [];
  for (let slice = queue.next(); slice; slice = queue.next()) {
    slices.push(slice);
  }
  assert.deepEqual(slices.map(({ start, end }) => end - start),
    [...Array(3).fill(FIRST_SLICE), ...Array(5).fill(SLICE), 100 - 3 * FIRST_SLICE - 5 * SLICE]);
  slices.forEach((slice, i) => assert.equal(slice.start, i ? slices[i - 1].end : 0));
});

test('a slice goes out with the best exact totals of the finished sets before it', () => {
  const queue = sliceQueue(40, 1, 2);
  const first = queue.next();
  assert.deepEqual([...first.priors], []);
  queue.done(first.start, [5, Infinity, 3, 9]);
  const second = queue.next();
  assert.deepEqual([...second.priors], [3, 5], 'the two best, never a set cut short');
  const third = queue.next();
  queue.done(third.start, Array(third.end - third.start).fill(1));  // done, but after the next slice
  assert.deepEqual([...queue.next().priors], [1, 1], 'finished later slices count as soon as they are back');
  assert.ok(!queue.complete());
});

// Every renderer, and the choices besides it that change how sets are cut short: a weaker
// strength, the other scan, a palette of the user's.
const LOOKS = () => [
  ...engine.renderers.map(({ name }, renderer) => ({ name, look: { renderer } })),
  { name: 'floyd-steinberg at 40 %, left to right', look: { strength: 40, scan: 1 } },
  { name: 'sierra-lite under a palette of greys', look: { renderer: 6, palette: Uint8Array.from({ length: 48 }, (_, i) => 17 * Math.floor(i / 3)) } },
  { name: 'bayer-4 under a palette of greys', look: { renderer: 9, palette: Uint8Array.from({ length: 48 }, (_, i) => 17 * Math.floor(i / 3)) } },
];

// Slices in order, a later one back before an earlier, and at random.
const ORDERS = [[1, 'in order'], [4, 'last first'], [6, 'shuffled']];

// The answer of `numbers` scored in slices for `workers` workers, back in `order`.
function sliced(look, numbers, keep, [workers, order]) {
  const queue = sliceQueue(numbers.length, workers, keep);
  const pending = [];
  for (let step = 0; !queue.complete(); ++step) {
    for (let slice; pending.length < workers && (slice = queue.next());) {
      pending.push(slice);
    }
    const at = order === 'in order' ? 0 : order === 'last first' ? pending.length - 1 : (step * 7919) % pending.length;
    const [slice] = pending.splice(at, 1);
    const { totals } = engine.score(source, look, numbers.slice(slice.start, slice.end), keep, slice.priors);
    queue.done(slice.start, totals);
  }
  return engine.merge(numbers, queue.totals, keep);
}

test('any order of slices gives the one-call answer', () => {
  // Under the dither judge, the quicker to score every set; the eye's slices follow below.
  const look = { ...DEFAULT_LOOK, judge: 'dither' };
  const numbers = engine.sets.map((_, i) => i);
  const keep = 8;
  const whole = engine.merge(numbers, engine.score(source, look, numbers, keep).totals, keep);
  for (const how of ORDERS) {
    assert.deepEqual(sliced(look, numbers, keep, how), whole, `${how[0]} workers, ${how[1]}`);
  }
});

test('and so under every renderer and the choices that change what is cut short', () => {
  // Every fifth set keeps this within a few seconds; the slices still hand each other
  // their totals, as the page's workers do.
  const numbers = engine.sets.map((_, i) => i).filter((i) => i % 5 === 2);
  const keep = 8;
  const greys = Uint8Array.from({ length: 48 }, (_, i) => 17 * Math.floor(i / 3));
  const looks = [
    ...engine.renderers.map(({ name }, renderer) => ({ name, look: { renderer, judge: 'dither' } })),
    // The eye judge, slower to score, on every fifth of these sets.
    { name: 'the eye judge', look: { judge: 'eye' }, fewer: true },
    { name: 'floyd-steinberg at 40 %, left to right', look: { strength: 40, scan: 1, judge: 'dither' } },
    { name: 'sierra-lite in greys', look: { renderer: 6, palette: greys, judge: 'dither' } },
    { name: 'bayer-4 in greys', look: { renderer: 9, palette: greys, judge: 'dither' } },
  ];
  for (const { name, look: choices, fewer } of looks) {
    const look = { ...DEFAULT_LOOK, ...choices };
    const these = fewer ? numbers.filter((_, k) => k % 5 === 0) : numbers;
    const whole = engine.merge(these, engine.score(source, look, these, keep).totals, keep);
    assert.deepEqual(sliced(look, these, keep, ORDERS[2]), whole, name);
  }
});

test('the merge keeps ties in visiting order and never ranks a set cut short', () => {
  const cases = [
    { totals: [4, 2, 2, 3, 1], keep: 3, improvements: [0, 1, 4], ranking: [4, 1, 2] },
    { totals: [7, Infinity, 7, 6], keep: 4, improvements: [0, 3], ranking: [3, 0, 2] },
    { totals: [0, 0, 0], keep: 2, improvements: [0], ranking: [0, 1] },
  ];
  for (const { totals, keep, improvements, ranking } of cases) {
    const numbers = totals.map((_, i) => 100 + i);
    const merged = engine.merge(numbers, Float64Array.from(totals), keep);
    assert.deepEqual(merged.improvements.map(({ number }) => number - 100), improvements, `${totals}`);
    assert.deepEqual(merged.ranking.map(({ number }) => number - 100), ranking, `${totals}`);
  }
});
