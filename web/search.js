// The search off the page's thread: one worker per core the browser reports, each handed
// slices of the sets as it finishes the last, so fast and slow cores share the work evenly
// and the progress bar moves slice by slice. Cancelling ends the workers at once; fresh
// ones take their place for the next search.
import { mergeTotals } from './merge.js';

// Sets per slice: what the scorer runs side by side in one pass.
const SLICE = 16;

export function createSearchPool(module, size) {
  let workers = [];
  let ready = null;
  let running = null;  // { reject } of the search under way

  function start() {
    workers = Array.from({ length: size }, () => new Worker('worker.js'));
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

  // Scores the sets numbered `numbers` (visiting order) over `rgb`, the 320 x 200 source.
  // Calls onProgress(scored, numbers.length) as slices come back; resolves to the merged
  // result (mergeTotals, with the `keep` best sets), or rejects with .cancelled set when
  // cancelled.
  async function search(rgb, numbers, keep, onProgress) {
    cancel();
    await ready;
    if (numbers.length === 0) {
      return mergeTotals(numbers, new Float64Array(0), keep);
    }
    return new Promise((resolve, reject) => {
      const totals = new Float64Array(numbers.length);
      let next = 0;
      let scored = 0;
      const search = { reject };
      running = search;
      const hand = (worker) => {
        if (next >= numbers.length) {
          return;
        }
        const job = next;
        next = Math.min(next + SLICE, numbers.length);
        worker.postMessage({ type: 'score', job, numbers: Int32Array.from(numbers.slice(job, next)) });
      };
      for (const worker of workers) {
        worker.onmessage = ({ data }) => {
          if (running !== search || data.type !== 'scored') {
            return;
          }
          if (!data.totals) {
            running = null;
            reject(new Error('the engine could not score the colour sets'));
            return;
          }
          totals.set(data.totals, data.job);
          scored += data.totals.length;
          onProgress(scored, numbers.length);
          if (scored === numbers.length) {
            running = null;
            resolve(mergeTotals(numbers, totals, keep));
          } else {
            hand(worker);
          }
        };
        worker.postMessage({ type: 'source', rgb });
        hand(worker);
      }
    });
  }

  return { search, cancel, ready: () => ready };
}
