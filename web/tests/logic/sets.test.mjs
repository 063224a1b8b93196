// The page's set filter, on the case table screenpick's filter is tested with, and the
// role menus it yields.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { possibleRoles, restrictSets } from '../../sets.js';
import { engineInNode } from '../harness.mjs';

const CASES = JSON.parse(readFileSync(new URL('../set_filter_cases.json', import.meta.url)));
let sets;
before(async () => {
  ({ sets } = (await engineInNode()).engine);
});

test('admits what the shared table says', () => {
  for (const c of CASES) {
    const roles = Object.fromEntries(['bck', 'fore', 'brd', 'aux'].filter((r) => c[r] >= 0).map((r) => [r, c[r]]));
    const admitted = restrictSets(sets, { required: c.required, excluded: c.excluded, roles });
    assert.deepEqual({
      count: admitted.length,
      first: admitted.length ? admitted[0] : -1,
      last: admitted.length ? admitted.at(-1) : -1,
      sum: admitted.reduce((a, b) => a + b, 0),
    }, { count: c.count, first: c.first, last: c.last, sum: c.sum }, c.name);
  }
});

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

test('each role offers only the colours it can take', () => {
  const cases = [
    { name: 'no choice', choices: {}, expect: { brd: range(0, 6), fore: range(1, 7), bck: range(2, 14), aux: range(3, 15) } },
    { name: 'a forced background', choices: { roles: { bck: 5 } },
      expect: { brd: range(0, 3), fore: range(1, 4), bck: range(2, 14), aux: range(6, 15) } },
    { name: 'a forced role keeps its own menu open', choices: { roles: { fore: 1 } },
      expect: { brd: [0], fore: range(1, 7), bck: range(2, 14), aux: range(3, 15) } },
    { name: 'an excluded colour leaves every menu', choices: { excluded: [0] },
      expect: { brd: range(1, 6), fore: range(2, 7), bck: range(3, 14), aux: range(4, 15) } },
  ];
  for (const { name, choices, expect } of cases) {
    const possible = possibleRoles(sets, choices);
    assert.deepEqual(Object.fromEntries(Object.entries(possible).map(([role, held]) => [role, [...held].sort((a, b) => a - b)])),
      expect, name);
  }
});
