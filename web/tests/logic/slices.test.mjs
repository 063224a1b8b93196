// Cutting a search into slices and joining it again: whatever order the slices come back
// in, the answer is the one-call search's, progress lines and ranking alike.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { FIRST_SLICE, SLICE, sliceQueue } from '../../slices.js';
import { engineInNode } from '../harness.mjs';

let engine;
before(async () => {
  ({ engine } = await engineInNode());
  const examples = process.env.SCREENCONV_EXAMPLES || new URL('../../../examples', import.meta.url).pathname;
  engine.useSource(readFileSync(join(examples, 'astronaut.ppm')).subarray(15));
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

test('any order of slices gives the one-call answer', () => {
  const numbers = engine.sets.map((_, i) => i);
  const keep = 8;
  const whole = engine.merge(numbers, engine.score(numbers, keep).totals, keep);
  for (const [workers, order] of [[1, 'in order'], [4, 'last first'], [6, 'shuffled']]) {
    const queue = sliceQueue(numbers.length, workers, keep);
    const pending = [];
    for (let step = 0; !queue.complete(); ++step) {
      for (let slice; pending.length < workers && (slice = queue.next());) {
        pending.push(slice);
      }
      const at = order === 'in order' ? 0 : order === 'last first' ? pending.length - 1 : (step * 7919) % pending.length;
      const [slice] = pending.splice(at, 1);
      const { totals } = engine.score(numbers.slice(slice.start, slice.end), keep, slice.priors);
      queue.done(slice.start, totals);
    }
    assert.deepEqual(engine.merge(numbers, queue.totals, keep), whole, `${workers} workers, ${order}`);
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
