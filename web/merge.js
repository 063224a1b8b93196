// Putting the workers' totals back together. Every set is scored in full, so each total is
// exactly screenconv's for that set, and the choice below is screenconv's: the smallest
// total, the earliest set in visiting order on ties.

// numbers[i] is a set's position among all sets, totals[i] its total, both in visiting
// order. Returns the progress lines' sets (the first set and each that beats every set
// before it, with its total) and the `keep` best sets, best first, earliest on ties.
export function mergeTotals(numbers, totals, keep) {
  const improvements = [];
  for (let i = 0; i < numbers.length; ++i) {
    if (improvements.length === 0 || totals[i] < improvements[improvements.length - 1].total) {
      improvements.push({ number: numbers[i], total: totals[i] });
    }
  }
  const order = Array.from(numbers.keys());
  order.sort((a, b) => totals[a] - totals[b] || a - b);
  const ranking = order.slice(0, keep).map((i) => ({ number: numbers[i], total: totals[i] }));
  return { improvements, ranking };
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
