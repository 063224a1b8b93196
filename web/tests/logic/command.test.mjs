// The screenpick command the page shows: each choice as its option, only away from its
// default, and file names as a shell gives them back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { commandLine, commandWords, pageChoices } from '../../command.js';
import { DEFAULT_LOOK } from '../../binding.js';

const DEFAULTS = { photo: 'holiday.ppm', judge: 'eye', pick: 1, with: [], without: [], dither: 'floyd-steinberg', diffuses: true,
  strength: 100, scan: 'serpentine', palette: null, brightness: 0, contrast: 0, saturation: 0, gamma: 100 };

test('each choice becomes its option, in the order screenpick lists them, and a default none', () => {
  const cases = [
    [{}, 'screenpick holiday.ppm'],
    [{ gamma: 150 }, 'screenpick --gamma 1.50 holiday.ppm'],
    [{ gamma: 25 }, 'screenpick --gamma 0.25 holiday.ppm'],
    [{ gamma: 400, brightness: -100 }, 'screenpick --brightness -100 --gamma 4.00 holiday.ppm'],
    [{ with: [10, 3], without: [7, 1], aux: 15, brd: 0 }, 'screenpick --with 3,10 --without 1,7 --brd 0 --aux 15 holiday.ppm'],
    [{ pick: 8, fore: 7, bck: 2 }, 'screenpick --pick 8 --fore 7 --bck 2 holiday.ppm'],
    [{ judge: 'dither', pick: 2 }, 'screenpick --judge dither --pick 2 holiday.ppm'],
    [{ dither: 'atkinson', strength: 0, scan: 'left-to-right' }, 'screenpick --dither atkinson --strength 0 --scan left-to-right holiday.ppm'],
    [{ dither: 'bayer-8', diffuses: false, scan: 'left-to-right', strength: 40 }, 'screenpick --dither bayer-8 --strength 40 holiday.ppm'],
    [{ palette: 'display.hex', contrast: 5, saturation: -5 }, 'screenpick --palette display.hex --contrast 5 --saturation -5 holiday.ppm'],
  ];
  for (const [choices, line] of cases) {
    assert.equal(commandLine({ ...DEFAULTS, ...choices }), line, JSON.stringify(choices));
  }
});

test('a file name comes back from the shell as it was, and never as an option', () => {
  const names = ['plain.ppm', 'two words.ppm', "it's.gpl", '-dash.ppm', 'été.ppm', '$HOME`x`;*.ppm', 'back\\slash "q".pal'];
  for (const name of names) {
    const choices = { ...DEFAULTS, photo: name, palette: name };
    const words = commandWords(choices).slice(1);
    const echoed = execFileSync('sh', ['-c', `printf '%s\\n' ${commandLine(choices).replace(/^screenpick /, '')}`], { encoding: 'utf8' });
    assert.deepEqual(echoed.split('\n').slice(0, -1), words, name);
    assert.ok(!words.at(-1).startsWith('-'), name);
    assert.equal(words.at(-1).replace(/^\.\//, ''), name);
  }
});

test('the page\'s state, as the command takes it', () => {
  const renderers = [{ name: 'floyd-steinberg', diffuses: true }, { name: 'bayer-2', diffuses: false }];
  const state = {
    photo: 'a.ppm', rank: 2, paletteName: 'p.gpl',
    adjust: { brightness: 1, contrast: 2, saturation: 3, gamma: 104 },
    look: { renderer: 1, strength: 90, scan: 1, palette: new Uint8Array(48) },
    colours: { required: [4], excluded: [9], roles: { bck: 10 } },
  };
  assert.equal(commandLine(pageChoices(state, renderers)),
    'screenpick --judge dither --pick 2 --with 4 --without 9 --bck 10 --dither bayer-2 --strength 90 --palette p.gpl --brightness 1 --contrast 2 --saturation 3 --gamma 1.04 a.ppm');
  assert.equal(commandLine(pageChoices({ ...state, look: { ...state.look, renderer: 0, palette: null } }, renderers)),
    'screenpick --judge dither --pick 2 --with 4 --without 9 --bck 10 --strength 90 --scan left-to-right --brightness 1 --contrast 2 --saturation 3 --gamma 1.04 a.ppm',
    'the palette file named only while its colours are used');
  assert.equal(commandLine(pageChoices({ ...state, look: { ...DEFAULT_LOOK, judge: 'eye' }, colours: { required: [], excluded: [], roles: {} }, rank: 1,
    adjust: { brightness: 0, contrast: 0, saturation: 0, gamma: 100 } }, renderers)), 'screenpick a.ppm', 'the eye judge is screenpick\'s own');
});
