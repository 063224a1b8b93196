// The search off the page's thread: one worker per core the browser reports, each handed
// slices of the sets in visiting order as it finishes the last, so fast and slow cores
// share the work evenly and the progress bar moves slice by slice. Each slice goes out with
// the best totals of the slices before it that are done, so that sets which cannot rank
// stop early; that changes no answer, only the time. Cancelling ends the workers at once;
// fresh ones take their place for the next search.

// Sets per slice: what the scorer runs side by side in one pass. The first round is
// smaller, since it has no earlier totals to stop sets with.
const SLICE = 16;
const FIRST_SLICE = 4;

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

  // Scores the sets numbered `numbers` (visiting order) over `rgb`, the 320 x 200 source,
  // for the `keep` best. Calls onProgress(scored, numbers.length) as slices come back;
  // resolves to one total per set (+Infinity for a set cut short), ready for the merge, or
  // rejects with .cancelled set when cancelled.
  async function search(rgb, numbers, keep, onProgress) {
    cancel();
    await ready;
    if (numbers.length === 0) {
      return new Float64Array(0);
    }
    return new Promise((resolve, reject) => {
      const totals = new Float64Array(numbers.length);
      const complete = new Uint8Array(numbers.length);
      let next = 0;
      let scored = 0;
      const search = { reject };
      running = search;
      // The `keep` smallest exact totals among finished sets before position `end`.
      const priors = (end) => {
        const finished = [];
        for (let i = 0; i < end; ++i) {
          if (complete[i] && totals[i] !== Infinity) {
            finished.push(totals[i]);
          }
        }
        return Float64Array.from(finished.sort((a, b) => a - b).slice(0, keep));
      };
      const hand = (worker) => {
        if (next >= numbers.length) {
          return;
        }
        const job = next;
        next = Math.min(next + (job < FIRST_SLICE * size ? FIRST_SLICE : SLICE), numbers.length);
        worker.postMessage({ type: 'score', job, keep, priors: priors(job), numbers: Int32Array.from(numbers.slice(job, next)) });
      };
      for (const worker of workers) {
        worker.onmessage = ({ data }) => {
          if (running !== search || data.type !== 'scored') {
            return;
          }
          if (!data.totals) {
            running = null;
            reject(new Error(`the colour sets could not be scored: ${data.reason}`));
            return;
          }
          totals.set(data.totals, data.job);
          complete.fill(1, data.job, data.job + data.totals.length);
          scored += data.totals.length;
          onProgress(scored, numbers.length);
          if (scored === numbers.length) {
            running = null;
            resolve(totals);
          } else {
            hand(worker);
          }
        };
        worker.postMessage({ type: 'source', rgb });
      }
      workers.forEach(hand);
    });
  }

  return { search, cancel, ready: () => ready };
}
