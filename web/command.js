// The screenpick command that makes the screen on the page from the page's source file:
// one row of OPTIONS per choice, in the order screenpick's help lists them, each left out
// at its default. Plain data in, words out.

// What the page chose, as the command line takes it:
//   photo      the source file's name (the framed picture, before the picture controls)
//   judge      'eye' or 'dither', what the sets were ranked by
//   pick       the rank of the set shown, 1 the best
//   with, without   palette indices; brd, fore, bck, aux   an index forced on a role, or undefined
//   dither     the renderer's name; diffuses: whether it carries error, so that the scan counts
//   strength, scan ('serpentine' or 'left-to-right'), palette (the palette file's name, or null)
//   brightness, contrast, saturation; gamma in hundredths
const list = (indices) => [...indices].sort((a, b) => a - b).join(',');
const OPTIONS = [
  { flag: '--judge', value: (c) => c.judge, default: 'eye' },
  { flag: '--pick', value: (c) => c.pick, default: 1 },
  { flag: '--with', value: (c) => list(c.with), default: '' },
  { flag: '--without', value: (c) => list(c.without), default: '' },
  ...['brd', 'fore', 'bck', 'aux'].map((role) => ({ flag: `--${role}`, value: (c) => c[role] })),
  { flag: '--dither', value: (c) => c.dither, default: 'floyd-steinberg' },
  { flag: '--strength', value: (c) => c.strength, default: 100 },
  { flag: '--scan', value: (c) => (c.diffuses ? c.scan : undefined), default: 'serpentine' },
  { flag: '--palette', value: (c) => c.palette ?? undefined, file: true },
  { flag: '--brightness', value: (c) => c.brightness, default: 0 },
  { flag: '--contrast', value: (c) => c.contrast, default: 0 },
  { flag: '--saturation', value: (c) => c.saturation, default: 0 },
  { flag: '--gamma', value: (c) => (c.gamma / 100).toFixed(2), default: '1.00' },
];

// A file named in the folder the command runs in; one that starts with '-' gets ./ in
// front, so that it is taken for no option.
const fileWord = (name) => (name.startsWith('-') ? `./${name}` : name);

// A word as a shell reads it: as it is when nothing in it is special to a shell, else in
// single quotes.
export function shellWord(word) {
  return /^[A-Za-z0-9._+,/:@%-]+$/.test(word) ? word : `'${word.replaceAll("'", "'\\''")}'`;
}

// The words of the command, unquoted: ['screenpick', '--brightness', '30', 'name.ppm'].
export function commandWords(choices) {
  const words = ['screenpick'];
  for (const option of OPTIONS) {
    const value = option.value(choices);
    if (value !== undefined && value !== option.default) {
      words.push(option.flag, option.file ? fileWord(value) : String(value));
    }
  }
  words.push(fileWord(choices.photo));
  return words;
}

// The command as one line to paste into a shell.
export const commandLine = (choices) => commandWords(choices).map(shellWord).join(' ');

// The page's own state as those choices: the source file's name, the picture controls'
// { adjust, look } and the palette file's name, the colours' { required, excluded, roles },
// the rank of the set shown, and the engine's renderers. A look without a judge is
// ranked by the dither judge, the page's engine's own.
export function pageChoices({ photo, adjust, look, paletteName, colours, rank }, renderers) {
  const { name, diffuses } = renderers[look.renderer];
  return { photo, judge: look.judge ?? 'dither', pick: rank, with: colours.required, without: colours.excluded, ...colours.roles,
    dither: name, diffuses, strength: look.strength, scan: look.scan ? 'left-to-right' : 'serpentine',
    palette: look.palette ? paletteName : null, ...adjust };
}
