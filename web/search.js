// The search off the page's thread: one worker per core the browser reports, each handed
// slices of the sets in visiting order as it finishes the last, so fast and slow cores
// share the work evenly and the progress bar moves slice by slice. A search ends when its
// AbortSignal is aborted: the workers are ended at once, and fresh ones take their place
// for the next search. Only one search runs at a time; a new one ends the one before.
import { sliceQueue } from './slices.js';

export function createSearchPool(module, size) {
  let workers = [];
  let ready = null;
  let running = null;  // ends the search under way, with the reason it is given

  function start() {
    workers = Array.from({ length: size }, () => new Worker('search-worker.js', { type: 'module' }));
    ready = Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => data.type === 'ready' && resolve();
      worker.onerror = (event) => reject(new Error(event.message || 'the search could not start'));
      worker.postMessage({ type: 'init', module });
    })));
  }
  start();

  // Ends the workers of a search that has not come to its end, and starts new ones.
  function restart() {
    workers.forEach((worker) => worker.terminate());
    start();
  }

  // Scores the sets numbered `numbers` (visiting order) over `source`, the 320 x 200 RGB,
  // drawn with `look`, for the `keep` best. Calls onProgress(scored, numbers.length) as
  // slices come back; resolves to one total per set (+Infinity for a set cut short), ready
  // for the merge, or rejects with the signal's reason once it is aborted.
  async function search(signal, { source, look, numbers, keep, onProgress = () => {} }) {
    signal.throwIfAborted();
    await ready;
    signal.throwIfAborted();
    running?.(new DOMException('another search began', 'AbortError'));
    if (numbers.length === 0) {
      return new Float64Array(0);
    }
    return new Promise((resolve, reject) => {
      const queue = sliceQueue(numbers.length, workers.length, keep);
      const end = (settle) => {
        signal.removeEventListener('abort', aborted);
        running = null;
        settle();
      };
      const stop = (reason) => end(() => {
        restart();
        reject(reason);
      });
      const aborted = () => stop(signal.reason);
      signal.addEventListener('abort', aborted);
      running = stop;
      const hand = (worker) => {
        const slice = queue.next();
        if (slice) {
          worker.postMessage({ type: 'score', start: slice.start, keep, priors: slice.priors,
            numbers: Int32Array.from(numbers.slice(slice.start, slice.end)) });
        }
      };
      for (const worker of workers) {
        worker.onmessage = ({ data }) => {
          if (running !== stop || data.type !== 'scored') {
            return;
          }
          if (!data.totals) {
            // The other workers may still be scoring: none of them is to answer the next search.
            stop(new Error(`the colour sets could not be scored: ${data.reason}`));
            return;
          }
          onProgress(queue.done(data.start, data.totals), numbers.length);
          if (queue.complete()) {
            end(() => resolve(queue.totals));
          } else {
            hand(worker);
          }
        };
        worker.postMessage({ type: 'search', source, look });
      }
      workers.forEach(hand);
    });
  }

  return { search, ready: () => ready };
}
