// One searcher: scores the slices of sets the page hands it over the source it was given.
// The page compiles the engine once and sends the compiled module along.
importScripts('engine.js');

let engine = null;
let source = 0;  // the current 320 x 200 RGB source in the engine's memory

onmessage = async ({ data }) => {
  if (data.type === 'init') {
    engine = await createEngine({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(data.module, imports).then((instance) => receive(instance, data.module));
        return {};
      },
    });
    source = engine._malloc(320 * 200 * 3);
    // Browsers first run new WebAssembly through a quick compiler and swap in optimised
    // code only for later calls, and a search is a few long calls: a small call now lets
    // the first search start on the fast code.
    const numbers = engine._malloc(4);
    const totals = engine._malloc(8);
    engine.HEAP32[numbers >> 2] = 0;
    engine._web_score(source, numbers, 1, 1, 0, 0, totals);
    engine._free(numbers);
    engine._free(totals);
    postMessage({ type: 'ready' });
  } else if (data.type === 'source') {
    engine.HEAPU8.set(data.rgb, source);
  } else if (data.type === 'score') {
    const count = data.numbers.length;
    const numbers = engine._malloc(count * 4);
    const priors = engine._malloc(data.priors.length * 8 || 8);
    const totals = engine._malloc(count * 8);
    engine.HEAP32.set(data.numbers, numbers >> 2);
    engine.HEAPF64.set(data.priors, priors >> 3);
    const status = engine._web_score(source, numbers, count, data.keep, priors, data.priors.length, totals);
    const result = status === 0 ? engine.HEAPF64.slice(totals >> 3, (totals >> 3) + count) : null;
    const reason = status === 0 ? '' : engine.UTF8ToString(engine._web_score_reason(status));
    engine._free(numbers);
    engine._free(priors);
    engine._free(totals);
    postMessage({ type: 'scored', job: data.job, totals: result, reason });
  }
};
