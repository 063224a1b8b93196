// One searcher: scores the slices of sets the page hands it over the source and the look
// of the search under way. The page compiles the engine once and sends the compiled module
// along.
import createEngine from './engine.js';
import { DEFAULT_LOOK, SOURCE_BYTES, openEngine } from './binding.js';

let engine = null;
let search = null;  // { source, look } of the search under way

onmessage = async ({ data }) => {
  if (data.type === 'init') {
    engine = await openEngine(createEngine, { module: data.module });
    // Browsers first run new WebAssembly through a quick compiler and swap in optimised
    // code only for later calls, and a search is a few long calls: a small call now lets
    // the first search start on the fast code.
    engine.score(new Uint8Array(SOURCE_BYTES), DEFAULT_LOOK, [0], 1);
    postMessage({ type: 'ready' });
  } else if (data.type === 'search') {
    search = { source: data.source, look: data.look };
  } else if (data.type === 'score') {
    const { totals, reason } = engine.score(search.source, search.look, data.numbers, data.keep, data.priors);
    postMessage({ type: 'scored', start: data.start, totals, reason });
  }
};
