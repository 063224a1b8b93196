// The picture's tuning and how the screen is drawn and judged: brightness, contrast,
// saturation and gamma, the judge, the renderer, its strength, the scan and the display
// palette, as screenpick's options take them. A slider being dragged asks for a new search at most every 150 ms;
// letting go, or typing a number, asks at once.
import { DEFAULT_LOOK } from './binding.js';

// Gamma is held in hundredths, as the engine takes it, and shown as the command line
// writes it: 1.00, 0.25 to 4.00. Its slider moves by ratios, so that 1.00 sits in the
// middle and 0.50 lies as far to its left as 2.00 to its right.
export const NEUTRAL = { brightness: 0, contrast: 0, saturation: 0, gamma: 100 };
const ADJUSTMENTS = [
  { key: 'brightness', label: 'Brightness', min: -100, max: 100 },
  { key: 'contrast', label: 'Contrast', min: -100, max: 100 },
  { key: 'saturation', label: 'Saturation', min: -100, max: 100 },
  { key: 'gamma', label: 'Gamma', min: 25, max: 400, hundredths: true,
    toRange: (value) => Math.round(100 * Math.log2(value / 100)), fromRange: (at) => Math.round(100 * 2 ** (at / 100)) },
];
const PACE_MS = 150;
// What ranks the sets, the eye first, as it is the default: screenpick's --judge.
const JUDGES = [
  { judge: 'eye', label: 'The eye' },
  { judge: 'dither', label: 'Dither error' },
];

// onChange({ adjust, look }) whenever a choice changes; readPalette(bytes) is the engine's.
export function createPictureControls({ picture, dithering }, { renderers, readPalette }, onChange) {
  const adjust = { ...NEUTRAL };
  const look = { ...DEFAULT_LOOK };
  let paletteName = null;  // the file look.palette was read from
  let timer = 0;
  const now = () => {
    clearTimeout(timer);
    timer = 0;
    onChange({ adjust: { ...adjust }, look: { ...look } });
  };
  const soon = () => {
    if (!timer) {
      timer = setTimeout(now, PACE_MS);
    }
  };

  // A range and a number that move together, with a reset. The range steps in whole
  // units, or along the scale toRange and fromRange give it; the number shows a value
  // kept in hundredths as 1.00.
  function slider({ key, label, min, max, hundredths = false, toRange = (v) => v, fromRange = (at) => at }, values, parent) {
    const row = document.createElement('div');
    row.className = 'slider';
    const shown = (value) => (hundredths ? (value / 100).toFixed(2) : String(value));
    const range = Object.assign(document.createElement('input'), { type: 'range', min: toRange(min), max: toRange(max), step: 1,
      value: toRange(values[key]), id: `${key}-range` });
    const number = Object.assign(document.createElement('input'), { type: 'number', id: key,
      min: shown(min), max: shown(max), step: hundredths ? '0.01' : '1', value: shown(values[key]) });
    const name = Object.assign(document.createElement('label'), { htmlFor: key, textContent: label });
    range.setAttribute('aria-label', label);
    range.setAttribute('aria-valuetext', shown(values[key]));
    const reset = Object.assign(document.createElement('button'), { type: 'button', textContent: '↺' });
    reset.setAttribute('aria-label', `Reset ${label.toLowerCase()}`);
    const neutral = values[key];
    const set = (value, paced) => {
      const clamped = Math.min(max, Math.max(min, Math.round(Number(value))));
      const kept = Number.isFinite(clamped) ? clamped : values[key];
      range.value = String(toRange(kept));
      number.value = shown(kept);
      range.setAttribute('aria-valuetext', number.value);
      if (!Number.isFinite(clamped) || (clamped === values[key] && !(timer && !paced))) {
        return;  // nothing new, unless a paced search is still to be sent
      }
      values[key] = clamped;
      (paced ? soon : now)();
    };
    range.addEventListener('input', () => set(fromRange(Number(range.value)), true));
    range.addEventListener('change', () => set(fromRange(Number(range.value)), false));
    // A number left empty or not a number keeps the value before.
    number.addEventListener('change', () => {
      const typed = number.value === '' ? NaN : Number(number.value);
      set(hundredths ? typed * 100 : typed, false);
    });
    reset.addEventListener('click', () => set(neutral, false));
    row.append(name, range, number, reset);
    parent.append(row);
    return { row, set };
  }

  for (const adjustment of ADJUSTMENTS) {
    slider(adjustment, adjust, picture);
  }

  const judge = document.createElement('select');
  judge.id = 'judge';
  judge.append(...JUDGES.map(({ judge: name, label }) => new Option(label, name)));
  judge.value = look.judge;
  const judgeLabel = Object.assign(document.createElement('label'), { htmlFor: 'judge', textContent: 'Judge' });
  const judgeRow = document.createElement('div');
  judgeRow.className = 'choice';
  judgeRow.append(judgeLabel, judge);
  const judgeHint = Object.assign(document.createElement('p'), { className: 'hint', id: 'judge-note',
    textContent: 'The eye ranks the sets by how the screen looks from a distance, blurred like the picture; '
      + 'dither error by the renderer\'s own measure, as screenconv does.' });
  judge.setAttribute('aria-describedby', 'judge-note');
  dithering.append(judgeRow, judgeHint);
  judge.addEventListener('change', () => {
    look.judge = judge.value;
    now();
  });

  const method = document.createElement('select');
  method.id = 'renderer';
  method.append(...renderers.map(({ name }, i) => new Option(name, String(i))));
  const methodLabel = Object.assign(document.createElement('label'), { htmlFor: 'renderer', textContent: 'Method' });
  const scan = document.createElement('select');
  scan.id = 'scan';
  scan.append(new Option('serpentine', '0'), new Option('left to right', '1'));
  const scanLabel = Object.assign(document.createElement('label'), { htmlFor: 'scan', textContent: 'Scan' });
  const methodRow = document.createElement('div');
  methodRow.className = 'choice';
  methodRow.append(methodLabel, method, scanLabel, scan);
  dithering.append(methodRow);
  const strength = slider({ key: 'strength', label: 'Strength (%)', min: 0, max: 100 }, look, dithering);
  // The scan means something only to a renderer that spreads its error; the strength to
  // every one but the nearest colour, since it also scales an ordered pattern.
  const showDiffusion = () => {
    const { name, diffuses } = renderers[look.renderer];
    strength.row.hidden = name === 'none';
    scan.disabled = !diffuses;
  };
  method.addEventListener('change', () => {
    look.renderer = Number(method.value);
    showDiffusion();
    now();
  });
  scan.addEventListener('change', () => {
    look.scan = Number(scan.value);
    now();
  });
  showDiffusion();

  // A display palette of one's own, read by the engine as screenpick reads --palette.
  const paletteRow = document.createElement('div');
  paletteRow.className = 'buttons';
  const file = Object.assign(document.createElement('input'), { type: 'file', id: 'palette-file', className: 'file',
    accept: '.gpl,.pal,.hex,.txt' });
  const load = Object.assign(document.createElement('label'), { htmlFor: 'palette-file', className: 'button', textContent: 'Load palette…' });
  const builtIn = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Built-in', disabled: true });
  const said = Object.assign(document.createElement('p'), { className: 'hint', id: 'palette-note', textContent: 'The display\'s own colours.' });
  file.addEventListener('change', async () => {
    const chosen = file.files[0];
    file.value = '';
    if (!chosen) {
      return;
    }
    const read = readPalette(new Uint8Array(await chosen.slice(0, 1 << 20).arrayBuffer()));
    if (read.reason) {
      said.textContent = `“${chosen.name}” is not a palette this page can use: ${read.reason}.`;
      return;
    }
    look.palette = read.rgb;
    paletteName = chosen.name;
    builtIn.disabled = false;
    said.textContent = `Colours from “${chosen.name}”.`;
    now();
  });
  builtIn.addEventListener('click', () => {
    look.palette = null;
    paletteName = null;
    builtIn.disabled = true;
    said.textContent = 'The display\'s own colours.';
    now();
  });
  paletteRow.append(file, load, builtIn);
  dithering.append(paletteRow, said);

  // paletteName is the name of the file the palette came from, or null.
  return { settings: () => ({ adjust: { ...adjust }, look: { ...look }, paletteName }) };
}
