// The search off the page's thread: one worker per core the browser reports, each handed
// slices of the sets in visiting order as it finishes the last, so fast and slow cores
// share the work evenly and the progress bar moves slice by slice. Cancelling ends the
// workers at once; fresh ones take their place for the next search.
import { sliceQueue } from './slices.js';

export function createSearchPool(module, size) {
  let workers = [];
  let ready = null;
  let running = null;  // { reject } of the search under way
  let latest = 0;      // the number of the latest search asked for: only it may run

  function start() {
    workers = Array.from({ length: size }, () => new Worker('search-worker.js', { type: 'module' }));
    ready = Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => data.type === 'ready' && resolve();
      worker.onerror = (event) => reject(new Error(event.message || 'the search could not start'));
      worker.postMessage({ type: 'init', module });
    })));
  }
  start();

  function cancel() {
    if (!running) {
      return;
    }
    workers.forEach((worker) => worker.terminate());
    running.reject(Object.assign(new Error('cancelled'), { cancelled: true }));
    running = null;
    start();
  }

  // Scores the sets numbered `numbers` (visiting order) over `rgb`, the 320 x 200 source,
  // drawn with `look` (the engine's useLook), for the `keep` best. Calls onProgress(scored, numbers.length) as slices come back;
  // resolves to one total per set (+Infinity for a set cut short), ready for the merge, or
  // rejects with .cancelled set when cancelled.
  async function search(rgb, look, numbers, keep, onProgress) {
    const id = ++latest;
    cancel();
    await ready;
    if (id !== latest) {
      // A later search was asked for while this one waited for its workers.
      throw Object.assign(new Error('cancelled'), { cancelled: true });
    }
    if (numbers.length === 0) {
      return new Float64Array(0);
    }
    return new Promise((resolve, reject) => {
      const queue = sliceQueue(numbers.length, workers.length, keep);
      const search = { reject };
      running = search;
      const hand = (worker) => {
        const slice = queue.next();
        if (slice) {
          worker.postMessage({ type: 'score', search: id, job: slice.start, keep, priors: slice.priors,
            numbers: Int32Array.from(numbers.slice(slice.start, slice.end)) });
        }
      };
      for (const worker of workers) {
        worker.onmessage = ({ data }) => {
          if (running !== search || data.type !== 'scored' || data.search !== id) {
            return;
          }
          if (!data.totals) {
            running = null;
            reject(new Error(`the colour sets could not be scored: ${data.reason}`));
            return;
          }
          onProgress(queue.done(data.job, data.totals), numbers.length);
          if (queue.complete()) {
            running = null;
            resolve(queue.totals);
          } else {
            hand(worker);
          }
        };
        worker.postMessage({ type: 'source', rgb, look });
      }
      workers.forEach(hand);
    });
  }

  return { search, cancel, ready: () => ready };
}
