// How a search is cut into slices for the workers and put back together: the sets go out
// in visiting order, a slice at a time, each with the best exact totals of the slices
// before it that are done, so sets which cannot rank stop early. That changes no total
// that matters, only the time.

// Sets per slice: one pass of the error-diffusing scorers, which run sixteen sets side by
// side (ordered dithering and none run sixty-four, so for them a slice is part of a pass,
// traded for totals that come back sooner to stop later sets with). The first round is
// smaller, since it has no earlier totals to stop sets with.
export const SLICE = 16;
export const FIRST_SLICE = 4;

// The slices of `count` sets for `workers` workers, handed out one at a time by next():
// { start, end, priors } or null when none is left. done(start, totals) files a slice's
// totals; complete() says whether every set has come back, and totals holds them.
export function sliceQueue(count, workers, keep) {
  const totals = new Float64Array(count);
  const back = new Uint8Array(count);
  let next = 0;
  let scored = 0;
  // The `keep` smallest exact totals among sets back before position `end`.
  const priors = (end) => {
    const finished = [];
    for (let i = 0; i < end; ++i) {
      if (back[i] && totals[i] !== Infinity) {
        finished.push(totals[i]);
      }
    }
    return Float64Array.from(finished.sort((a, b) => a - b).slice(0, keep));
  };
  return {
    totals,
    next() {
      if (next >= count) {
        return null;
      }
      const start = next;
      next = Math.min(next + (start < FIRST_SLICE * workers ? FIRST_SLICE : SLICE), count);
      return { start, end: next, priors: priors(start) };
    },
    done(start, sliceTotals) {
      totals.set(sliceTotals, start);
      back.fill(1, start, start + sliceTotals.length);
      scored += sliceTotals.length;
      return scored;
    },
    complete: () => scored === count,
  };
}
