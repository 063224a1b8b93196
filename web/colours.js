// The sixteen colours and the four roles: the user's choices of which sets the search
// may use. A swatch cycles free, required, excluded; a role's menu offers only the colours
// it can take with every other choice kept, the others shown but disabled with the reason.
import { ROLES, possibleRoles, restrictSets } from './sets.js';

// The names of the display's own sixteen colours, by palette index.
export const COLOUR_NAMES = ['black', 'white', 'red', 'cyan', 'purple', 'green', 'blue', 'yellow', 'orange',
  'light orange', 'pink', 'light cyan', 'light purple', 'light green', 'light blue', 'light yellow'];
export const ROLE_NAMES = { brd: 'Border', fore: 'Foreground', bck: 'Background', aux: 'Auxiliary' };

export const hexOf = (palette, index) => '#' + Array.from(palette.subarray(3 * index, 3 * index + 3),
  (v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();

// A palette's sixteen colours as the page names them: { index, hex, name, label } each.
// A colour of the display's own palette (`builtIn`) keeps its name wherever it sits; any
// other has none (null), and goes by its index and value: `label` is "10 pink" or
// "10 #808080".
export function namedColours(palette, builtIn) {
  const builtInHex = Array.from({ length: 16 }, (_, index) => hexOf(builtIn, index));
  return Array.from({ length: 16 }, (_, index) => {
    const hex = hexOf(palette, index);
    const name = COLOUR_NAMES[builtInHex.indexOf(hex)];
    return { index, hex, name: name ?? null, label: `${index} ${name ?? hex}` };
  });
}

// A role and its colour, as the caption and the chips' tooltips say them: "bck 10 pink".
export const roleLabel = (colours, set, role) => `${role} ${colours[set[role]].label}`;

// The set's four colours as small chips, in role order, for a caption or a thumbnail.
export function chipsOf(colours, set) {
  const chips = document.createElement('span');
  chips.className = 'chips';
  for (const role of ROLES) {
    const chip = document.createElement('span');
    chip.className = 'chip';
    chip.style.background = colours[set[role]].hex;
    chip.title = roleLabel(colours, set, role);
    chips.append(chip);
  }
  return chips;
}

// onChange(choices) runs whenever the user changes a choice; choices is
// { required, excluded, roles } of plain arrays and an object, as restrictSets takes.
// `palette` is the display's own; usePalette shows another in its place.
export function createColours({ swatches, roles, count }, { palette, sets }, onChange) {
  let colours = namedColours(palette, palette);
  const required = new Set();
  const excluded = new Set();
  const forced = {};
  let shown = null;  // the set on the screen, whose roles the swatches carry
  let current = 0;   // the swatch the one tab stop of the sixteen lands on
  const choices = () => ({ required: [...required], excluded: [...excluded], roles: { ...forced } });

  const selects = Object.fromEntries(ROLES.map((role) => {
    const label = document.createElement('label');
    label.className = 'role';
    const select = document.createElement('select');
    select.id = `role-${role}`;
    const name = Object.assign(document.createElement('span'), { className: 'role-name', textContent: `${ROLE_NAMES[role]} ` });
    label.append(name, role, select);
    select.addEventListener('change', () => {
      if (select.value === '') {
        delete forced[role];
      } else {
        forced[role] = Number(select.value);
      }
      changed();
    });
    roles.append(label);
    return [role, select];
  }));

  function showRoles() {
    const possible = possibleRoles(sets, choices());
    for (const role of ROLES) {
      const select = selects[role];
      const options = [new Option('any', '')];
      for (let index = 0; index < 16; ++index) {
        const option = new Option(colours[index].label, String(index));
        if (!possible[role].has(index)) {
          option.disabled = true;
          option.textContent += ' — no set';
        }
        options.push(option);
      }
      select.replaceChildren(...options);
      select.value = role in forced ? String(forced[role]) : '';
    }
  }

  function showSwatches() {
    const roleOf = (index) => (shown ? ROLES.find((role) => shown[role] === index) : null);
    const focused = swatches.contains(document.activeElement);
    swatches.replaceChildren(...Array.from({ length: 16 }, (_, index) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'swatch';
      const status = required.has(index) ? 'required' : excluded.has(index) ? 'excluded' : 'free';
      button.dataset.state = status;
      button.dataset.index = index;
      button.tabIndex = index === current ? 0 : -1;
      const role = roleOf(index);
      button.classList.toggle('chosen', Boolean(role));
      // The name a screen reader gives is the text shown, with the words it abbreviates.
      const chip = document.createElement('span');
      chip.className = 'chip';
      chip.style.background = colours[index].hex;
      const number = document.createElement('span');
      number.className = 'index';
      number.textContent = `${index}${status === 'required' ? ' ✓' : status === 'excluded' ? ' ⊘' : ''}`;
      const said = (text) => Object.assign(document.createElement('span'), { className: 'visually-hidden', textContent: text });
      const badge = document.createElement('span');
      badge.className = 'role';
      badge.textContent = role || '';
      const line = document.createElement('span');
      line.className = 'line';
      line.append(number, said(` ${colours[index].name ?? colours[index].hex}, ${status}${role ? ', ' : ''}`), badge,
        said(role ? ` (${ROLE_NAMES[role].toLowerCase()})` : ''));
      button.append(chip, line);
      const { label, name, hex } = colours[index];
      button.title = name ? `${label} ${hex}` : label;
      button.addEventListener('click', () => {
        if (status === 'free') {
          required.add(index);
        } else if (status === 'required') {
          required.delete(index);
          excluded.add(index);
        } else {
          excluded.delete(index);
        }
        changed();
      });
      return button;
    }));
    // Drawn anew, the swatches keep the focus where it was.
    if (focused) {
      swatches.querySelector(`.swatch[data-index="${current}"]`).focus();
    }
  }

  // The sixteen are one stop on the way through the page: arrows move among them, four
  // to a row, Home and End go to the ends.
  swatches.addEventListener('keydown', (event) => {
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -4, ArrowDown: 4, Home: -16, End: 16 };
    if (!(event.key in moves) || !event.target.matches('.swatch')) {
      return;
    }
    event.preventDefault();
    current = Math.min(15, Math.max(0, Number(event.target.dataset.index) + moves[event.key]));
    for (const button of swatches.querySelectorAll('.swatch')) {
      button.tabIndex = Number(button.dataset.index) === current ? 0 : -1;
    }
    swatches.querySelector(`.swatch[data-index="${current}"]`).focus();
  });
  swatches.addEventListener('focusin', (event) => {
    if (event.target.matches('.swatch')) {
      current = Number(event.target.dataset.index);
    }
  });

  function showCount() {
    const fit = restrictSets(sets, choices()).length;
    count.textContent = `${fit} of ${sets.length} sets fit`;
  }

  function changed() {
    showSwatches();
    showRoles();
    showCount();
    onChange(choices());
  }

  showSwatches();
  showRoles();
  showCount();
  return {
    choices,
    // The display palette the next screen is drawn in (48 bytes, or null for the
    // display's own), shown and named in every swatch and menu.
    usePalette(rgb) {
      colours = namedColours(rgb || palette, palette);
      showSwatches();
      showRoles();
    },
    // The set on the screen now, or null.
    showSet(set) {
      shown = set;
      showSwatches();
    },
    // Frees every colour and role.
    freeAll() {
      required.clear();
      excluded.clear();
      ROLES.forEach((role) => delete forced[role]);
      changed();
    },
  };
}
