// The page: a file in, the framing, the search in the workers, the result out. The engine
// (the same C++ as screenconv) makes every byte of output; the modules here show it.
import createEngine from './engine.js';
import { DEFAULT_LOOK, SOURCE_BYTES, openEngine } from './binding.js';
import { createSearchPool } from './search.js';
import { restrictSets } from './sets.js';
import { cropPixels, createCropper } from './crop.js';
import { createColours, namedColours } from './colours.js';
import { createResultView, describeSet } from './result.js';
import { baseName, openFile } from './open.js';
import { NEUTRAL, createPictureControls } from './picture-controls.js';
import { commandLine, pageChoices } from './command.js';

const RANKED = 8;
const $ = (id) => document.getElementById(id);

async function compileEngine() {
  try {
    return await WebAssembly.compileStreaming(fetch('engine.wasm'));
  } catch {
    // A host that does not serve .wasm as application/wasm.
    return WebAssembly.compile(await (await fetch('engine.wasm')).arrayBuffer());
  }
}

function say(text) {
  $('message').textContent = text || '';
  $('message').hidden = !text;
}

// Without WebAssembly nothing here can work; say so instead of leaving dead buttons.
function cannotRun(error) {
  say(`This browser cannot run the converter: ${error.message || error}. A current Chrome, Edge, Firefox or Safari can.`);
  for (const control of document.querySelectorAll('button, input')) {
    control.disabled = true;
  }
}

// ---- ways in, open from the start ---------------------------------------------------------

// A file dropped, pasted or chosen while the engine still compiles waits for it, so that
// none is ever opened by the browser in place of the page.
let opener = null;
let waiting = null;
function take(file) {
  if (opener) {
    opener(file);
  } else {
    waiting = file;
  }
}
$('file').addEventListener('change', () => $('file').files[0] && take($('file').files[0]));
$('sample').addEventListener('click', async () => {
  const bytes = await (await fetch('astronaut.ppm')).blob();
  take(new File([bytes], 'astronaut.ppm'));
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer?.files?.[0];
  if (file) {
    take(file);
  }
});
document.addEventListener('paste', (event) => {
  const file = [...(event.clipboardData?.items || [])].find((item) => item.kind === 'file')?.getAsFile();
  if (file) {
    event.preventDefault();
    take(file);
  }
});

let module;
let engine;
try {
  module = await compileEngine();
  engine = await openEngine(createEngine, { module });
} catch (error) {
  cannotRun(error);
  throw error;
}
engine.render(new Uint8Array(SOURCE_BYTES), DEFAULT_LOOK, 0);  // the optimised code ready for the first result
const cores = Math.max(1, navigator.hardwareConcurrency || 4);
const pool = createSearchPool(module, cores);
const { sets } = engine;

const state = {
  name: 'picture',  // of what is being framed and searched now
  picture: null,    // { width, height, rgba } being framed, or null
  framed: null,     // the 320 x 200 RGB the framing gives, or null
};

// The latest of one kind of work (an open, a framing, a search): starting one aborts the
// one before, whose answer is then dropped and whatever it made released.
function latest() {
  let controller = null;
  return {
    start() {
      controller?.abort(new DOMException('a newer one began', 'AbortError'));
      controller = new AbortController();
      return controller.signal;
    },
    abort(reason) {
      controller?.abort(reason);
    },
  };
}
const opens = latest();
const framings = latest();
const searches = latest();
// The reason a search is aborted when the user cancels it, rather than starting another.
const CANCELLED = new DOMException('cancelled', 'AbortError');

// ---- the result -------------------------------------------------------------------------

const view = createResultView({
  view: $('result-view'),
  screen: $('screen-view'),
  source: $('source-view'),
  split: $('split'),
  caption: $('caption'),
  alternatives: $('alternatives'),
  log: $('log'),
  errors: $('error-view'),
  errorToggle: $('error-map'),
  links: { screen: $('download-screen'), png: $('download-png'), pngLarge: $('download-png-large'), source: $('download-source') },
  command: { text: $('command'), copy: $('copy-command'), said: $('copied'), palette: $('command-palette') },
}, engine.palette);

function showing(what) {
  document.body.dataset.showing = what;
}

function announce(text) {
  $('announce').textContent = text;
}

function setProgress(done, all, text) {
  $('progress').max = Math.max(1, all);
  $('progress').value = done;
  $('progress-text').textContent = text;
}

// ---- the colours ------------------------------------------------------------------------

const colours = createColours({ swatches: $('swatches'), roles: $('roles'), count: $('fit-count') }, engine,
  () => runSearch());
$('free-all').addEventListener('click', () => colours.freeAll());
// A panel opened is brought into sight, whether the page or only the panel scrolls.
for (const details of document.querySelectorAll('#colours details')) {
  details.addEventListener('toggle', () => details.open && details.scrollIntoView({ block: 'nearest' }));
}

// ---- the search -------------------------------------------------------------------------

const controls = createPictureControls({ picture: $('picture-controls'), dithering: $('dithering-controls') }, engine,
  ({ look }) => {
    colours.usePalette(look.palette);
    runSearch();
  });

function useSource(rgb) {
  state.framed = rgb;
  runSearch();
}

// The framed source under the picture controls, or null when they cannot be applied.
function tuned(settings) {
  const neutral = Object.entries(NEUTRAL).every(([key, value]) => settings.adjust[key] === value);
  return neutral ? state.framed : engine.adjust(state.framed, settings.adjust);
}

// What a search of the framed picture under the controls' choices needs: { source, look,
// numbers }, with the framed picture and the choices that the command line names, or
// null with the reason said when there is nothing to search.
function searchInputs() {
  const settings = controls.settings();
  const { framed } = state;
  const source = tuned(settings);
  if (!source) {
    say('The picture controls cannot be applied to this picture: a value is out of range.');
    return null;
  }
  const chosen = colours.choices();
  const numbers = restrictSets(sets, chosen);
  $('no-set').hidden = numbers.length > 0;
  if (numbers.length === 0) {
    // The last result stays, to go back to: only the choices have no answer.
    say('No colour set the screen can show fits these choices. Free a colour or a role to search again.');
    setProgress(0, 0, 'no sets to score');
    return null;
  }
  return { framed, source, look: settings.look, numbers, chosen, adjust: settings.adjust, paletteName: settings.paletteName };
}

function busy(on) {
  $('cancel').disabled = !on;
  document.body.dataset.busy = String(on);
}

// The answers the page has laid out since it opened, one a search: what a test waits for.
function answered() {
  document.body.dataset.answers = String(Number(document.body.dataset.answers || 0) + 1);
}

// Searches the framed picture and lays out the answer, unless a newer search, an open or
// a cancel comes first.
async function runSearch() {
  if (!state.framed) {
    return;
  }
  const signal = searches.start();
  const inputs = searchInputs();
  if (!inputs) {
    // A search this one overtook took the shown screen's files away: they come back.
    busy(false);
    view.resume();
    return;
  }
  say('');
  const totals = await search(signal, inputs);
  if (totals) {
    present(signal, inputs, totals);
  }
}

// The totals of every set, or null when the search was aborted or failed (and the page
// says which).
async function search(signal, { source, look, numbers }) {
  const started = performance.now();
  setProgress(0, numbers.length, `0 of ${numbers.length} sets scored`);
  announce(`Searching ${numbers.length} sets`);
  view.searching();
  busy(true);
  try {
    const totals = await pool.search(signal, { source, look, numbers, keep: RANKED,
      onProgress: (done, all) => setProgress(done, all, `${done} of ${all} sets scored`) });
    busy(false);
    const seconds = (performance.now() - started) / 1000;
    setProgress(numbers.length, numbers.length, `${numbers.length} of ${numbers.length} sets scored in ${seconds.toFixed(2)} s on ${cores} cores`);
    return totals;
  } catch (error) {
    if (signal.reason === CANCELLED) {
      busy(false);
      view.resume();
      setProgress($('progress').value, numbers.length, `cancelled after ${$('progress').value} of ${numbers.length} sets`);
    } else if (!signal.aborted) {
      busy(false);
      say(`The search failed: ${error.message}.`);
    }
    // Else a newer search or an open took over, and says what is going on.
    return null;
  }
}

// Lays out a search's answer: its progress lines, the best set's screen, then the others.
function present(signal, { framed, source, look, numbers, chosen, adjust, paletteName }, totals) {
  const { name } = state;
  const merged = engine.merge(numbers, totals, RANKED);
  // The source offered is the framed picture before the picture controls, which is what
  // screenpick starts from.
  const sourcePpm = engine.sourcePpm(framed);
  // Whether the set could be shown; when the engine cannot render it, the page says so
  // and offers nothing, rather than the last screen under this set's name.
  const showSet = (number) => {
    const rendered = engine.render(source, look, number);
    if (!rendered) {
      view.blank();
      say('Rendering the screen failed: the engine had no memory left to work in, so there is nothing to save. '
        + 'Close other tabs, then choose the set again.');
      return false;
    }
    say('');
    const { preview, screen } = rendered;
    const rank = merged.ranking.findIndex((entry) => entry.number === number) + 1;
    const command = commandLine(pageChoices({ photo: `${name}.ppm`, adjust, look, paletteName, colours: chosen, rank },
      engine.renderers));
    view.show({ name, set: sets[number], preview, screen, source, sourcePpm, errors: engine.errorMap(source, preview, look),
      palette: look.palette, command });
    colours.showSet(sets[number]);
    view.markChosen(number);
    return true;
  };
  const best = merged.ranking[0].number;
  view.showLog(engine.progressLines(merged.improvements, look));
  showing('result');
  if (!showSet(best)) {
    announce('Rendering the screen failed');
    answered();
    return;
  }
  announce(`Best: ${describeSet(sets[best], namedColours(look.palette || engine.palette, engine.palette))}`);
  // The result first; the other seven renderings right after.
  setTimeout(() => {
    if (signal.aborted) {
      return;
    }
    view.showAlternatives(merged.ranking.map(({ number, total }) => ({ number, total, set: sets[number],
      preview: engine.render(source, look, number)?.preview })).filter(({ preview }) => preview), best, showSet, look.palette);
    answered();
  }, 0);
}

$('cancel').addEventListener('click', () => searches.abort(CANCELLED));

// ---- the framing ------------------------------------------------------------------------

let cropTimer = 0;
const cropper = createCropper({ frame: $('crop-frame'), canvas: $('photo'), box: $('crop') }, {
  onChange: () => {},
  onSettle: (crop) => {
    clearTimeout(cropTimer);
    framing(true);
    cropTimer = setTimeout(() => shrinkAndSearch(crop), 120);
  },
});
$('zoom-in').addEventListener('click', () => cropper.zoom(1.25));
$('zoom-out').addEventListener('click', () => cropper.zoom(0.8));
$('crop-reset').addEventListener('click', () => cropper.reset());

// Whether a new framing of the picture is on its way to a search.
function framing(on) {
  document.body.dataset.framing = String(on);
}

// Frames the picture anew with take(signal, picture), a promise of the source's RGB (or
// of null when memory runs out), and searches it, unless a newer framing or picture comes
// first.
async function frame(take) {
  const signal = framings.start();
  framing(true);
  let rgb;
  try {
    rgb = await take(signal, state.picture);
  } catch (error) {
    if (signal.aborted) {
      return;
    }
    framing(false);
    throw error;
  }
  if (signal.aborted) {
    return;
  }
  framing(false);
  if (!rgb) {
    say('There is not enough memory here to shrink this picture; try a smaller one.');
    return;
  }
  useSource(rgb);
}

const shrinkAndSearch = (crop) => frame((signal, picture) => picture.shrink(signal, cropPixels(picture, crop)));

// ---- files in ---------------------------------------------------------------------------

async function open(file) {
  const signal = opens.start();
  document.body.dataset.opening = 'true';
  let answer;
  try {
    answer = await openFile(signal, file, { engine, module });
  } catch (error) {
    if (signal.aborted) {
      return;  // a later file replaced this one, and its decoding was ended
    }
    throw error;
  }
  if (signal.aborted) {
    answer.picture?.close();
    return;
  }
  document.body.dataset.opening = 'false';
  if (answer.refused) {
    // What was shown stays, under its own name.
    say(answer.refused);
    return;
  }
  say('');
  state.name = baseName(file.name);
  clearTimeout(cropTimer);
  framings.abort();
  framing(false);
  state.picture?.close();
  state.picture = null;
  if (answer.screen) {
    searches.abort();
    busy(false);
    state.framed = null;
    $('crop-area').hidden = true;
    $('framing-note').hidden = false;
    setProgress(0, 0, 'a screen file: nothing to search');
    view.clear();
    view.show({ name: state.name, ...answer.screen, screen: null, source: null, sourcePpm: null });
    colours.showSet(answer.screen.set);
    showing('result');
    return;
  }
  $('framing-note').hidden = true;
  const { picture } = answer;
  state.picture = picture;
  const exact = picture.ppm && picture.width === 320 && picture.height === 200;
  $('crop-area').hidden = false;
  $('crop-area').classList.toggle('exact', exact);
  showing('picture');
  const crop = cropper.show(picture);
  if (exact) {
    // Exactly as it stands: the same bytes screenconv would read.
    frame((signal) => picture.exact(signal));
  } else {
    shrinkAndSearch(crop);
  }
}

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && document.body.dataset.busy === 'true') {
    searches.abort(CANCELLED);
  }
});

// After the first visit the whole site is kept here, to load and convert offline. A new
// build waits until this page is closed, or until the user reloads to run it: a page runs
// one build's files from start to end.
const TAKEN_OVER = 'screenconv-taken-over';
if ('serviceWorker' in navigator) {
  let asked = false;
  navigator.serviceWorker.register('sw.js').then((registration) => {
    const offer = () => {
      $('update').hidden = !(registration.waiting && navigator.serviceWorker.controller);
    };
    registration.addEventListener('updatefound', () => {
      const { installing } = registration;
      installing?.addEventListener('statechange', offer);
    });
    offer();
    return navigator.serviceWorker.ready;
  }).then(() => { $('offline').hidden = false; }, () => {});
  $('update-reload').addEventListener('click', async () => {
    asked = true;
    (await navigator.serviceWorker.getRegistration())?.waiting?.postMessage({ type: 'take-over' });
  });
  // The new build took over: asked for here, or in another of the page's tabs, whose
  // picture and choices are then lost, and the page says so once it is back.
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (!asked) {
      sessionStorage.setItem(TAKEN_OVER, 'true');
    }
    location.reload();
  });
  if (sessionStorage.getItem(TAKEN_OVER)) {
    sessionStorage.removeItem(TAKEN_OVER);
    say('The page was reloaded to run its new version, started in another of its tabs: open the picture again to go on.');
  }
}

try {
  await pool.ready();
  document.body.dataset.ready = 'true';
  $('preparing').hidden = true;
  opener = open;
  if (waiting) {
    open(waiting);
  }
} catch (error) {
  cannotRun(error);
}
