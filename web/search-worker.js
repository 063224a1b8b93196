// One searcher: scores the slices of sets the page hands it over the source it was given.
// The page compiles the engine once and sends the compiled module along.
import createEngine from './engine.js';
import { openEngine } from './binding.js';

let engine = null;

onmessage = async ({ data }) => {
  if (data.type === 'init') {
    engine = await openEngine(createEngine, { module: data.module });
    // Browsers first run new WebAssembly through a quick compiler and swap in optimised
    // code only for later calls, and a search is a few long calls: a small call now lets
    // the first search start on the fast code.
    engine.score([0], 1);
    postMessage({ type: 'ready' });
  } else if (data.type === 'source') {
    engine.useSource(data.rgb);
    engine.useLook(data.look);
  } else if (data.type === 'score') {
    const { totals, reason } = engine.score(data.numbers, data.keep, data.priors);
    postMessage({ type: 'scored', search: data.search, job: data.job, totals, reason });
  }
};
