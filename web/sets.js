// Which of the screen's colour sets the user's choices let through: required and excluded
// palette indices, and a palette index forced on a role. Plain data in, plain data out.

export const ROLES = ['brd', 'fore', 'bck', 'aux'];

// The positions (in visiting order) of the sets, each { bck, fore, brd, aux }, that hold
// every required index, none of the excluded ones and each forced role's index.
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

// For each role, the palette indices it could be set to with every other choice kept:
// { brd: Set, fore: Set, bck: Set, aux: Set }. An index outside its role's set leaves no
// colour set at all.
export function possibleRoles(sets, choices) {
  const possible = Object.fromEntries(ROLES.map((role) => [role, new Set()]));
  for (const role of ROLES) {
    const { [role]: _, ...others } = choices.roles || {};
    for (const number of restrictSets(sets, { ...choices, roles: others })) {
      possible[role].add(sets[number][role]);
    }
  }
  return possible;
}
