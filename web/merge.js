// Which sets the page shows, from the workers' totals: the engine's own merge, so the
// choice, the progress lines and the ranking are screenconv's.

// numbers[i] is a set's position among all sets, totals[i] its result from the search,
// both in visiting order. Returns the sets of the progress lines (the first set and each
// that beats every set before it) and the `keep` best, best first, earliest on ties, each
// as { number, total }.
export function mergeTotals(engine, numbers, totals, keep) {
  const count = numbers.length;
  const totalsPtr = engine._malloc(8 * Math.max(1, count));
  const improvementsPtr = engine._malloc(4 * Math.max(1, count));
  const bestPtr = engine._malloc(4 * Math.max(1, keep));
  const countsPtr = engine._malloc(8);
  engine.HEAPF64.set(totals, totalsPtr >> 3);
  engine._web_merge(totalsPtr, count, keep, improvementsPtr, bestPtr, countsPtr);
  const [improvementCount, bestCount] = engine.HEAP32.subarray(countsPtr >> 2, (countsPtr >> 2) + 2);
  const sets = (ptr, n) => Array.from(engine.HEAP32.subarray(ptr >> 2, (ptr >> 2) + n),
    (position) => ({ number: numbers[position], total: totals[position] }));
  const merged = { improvements: sets(improvementsPtr, improvementCount), ranking: sets(bestPtr, bestCount) };
  [totalsPtr, improvementsPtr, bestPtr, countsPtr].forEach((ptr) => engine._free(ptr));
  return merged;
}

// The sets, among all (each { bck, fore, brd, aux }), that hold every required palette
// index, none of the excluded ones and each forced role's index. Their positions, in
// visiting order.
export function restrictSets(sets, { required = [], excluded = [], roles = {} }) {
  const numbers = [];
  sets.forEach((set, number) => {
    const held = [set.bck, set.fore, set.brd, set.aux];
    if (required.every((i) => held.includes(i)) && !excluded.some((i) => held.includes(i)) &&
        Object.entries(roles).every(([role, index]) => set[role] === index)) {
      numbers.push(number);
    }
  });
  return numbers;
}
