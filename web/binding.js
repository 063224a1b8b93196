// The one way into the engine's WebAssembly: every allocation, heap view and status
// wording the page and its workers need lives here, so the rest of the page handles plain
// arrays. Everything that decides a byte of output is the engine's, the same C++ as the
// command-line tools.

export const WIDTH = 320;
export const HEIGHT = 200;
export const SOURCE_BYTES = WIDTH * HEIGHT * 3;

// How a screen is drawn and judged unless the user says otherwise, as screenpick does it:
// a renderer by number (floyd-steinberg), its strength, the scan (serpentine), the display
// palette (48 bytes, or null for the built-in one) and the judge that ranks the sets,
// 'eye' or 'dither'.
export const DEFAULT_LOOK = Object.freeze({ renderer: 0, strength: 100, scan: 0, palette: null, judge: 'eye' });
// A judge by the engine's number for it; -1, which the engine refuses, for any other name.
const judgeNumber = (look) => ({ dither: 0, eye: 1 })[look.judge] ?? -1;

// Opens an engine. `createEngine` is the compiled loader's factory; `module` a compiled
// WebAssembly.Module (the page compiles once and hands it to every worker), or
// `wasmBinary` the file's bytes.
export async function openEngine(createEngine, { module, wasmBinary } = {}) {
  const options = module ? {
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  } : { wasmBinary };
  return bind(await createEngine(options));
}

function bind(wasm) {
  const screenFileSize = wasm._web_screen_file_size();
  // Scratch room taken once: a call's source and palette, and what a rendering writes.
  const sourcePtr = wasm._malloc(SOURCE_BYTES);
  const previewPtr = wasm._malloc(SOURCE_BYTES);
  const screenPtr = wasm._malloc(screenFileSize);
  const palettePtr = wasm._malloc(48);
  if (!sourcePtr || !previewPtr || !screenPtr || !palettePtr) {
    throw new Error('the engine has no memory to start in');
  }

  // Runs use(ptr) over `size` bytes of the engine's memory, freed after; ptr is 0 when
  // there is no room. Views of the heap go stale when it grows, so each is taken anew.
  function scratch(size, use) {
    const ptr = wasm._malloc(Math.max(1, size));
    try {
      return use(ptr);
    } finally {
      if (ptr) {
        wasm._free(ptr);
      }
    }
  }
  function withBytes(bytes, use) {
    return scratch(bytes.length, (ptr) => {
      if (ptr) {
        wasm.HEAPU8.set(bytes, ptr);
      }
      return use(ptr);
    });
  }
  const bytesAt = (ptr, length) => wasm.HEAPU8.slice(ptr, ptr + length);
  const text = (ptr) => wasm.UTF8ToString(ptr);

  const palette = bytesAt(wasm._web_palette(), 48);
  const sets = [];
  {
    const table = wasm._web_sets() >> 2;
    for (let i = 0; i < wasm._web_set_count(); ++i) {
      const [bck, fore, brd, aux] = wasm.HEAP32.subarray(table + 4 * i, table + 4 * i + 4);
      sets.push({ bck, fore, brd, aux });
    }
  }

  // Each call below takes everything it works on and keeps nothing: the source and the
  // look are copied into the scratch room for that call alone. A source of another size
  // would leave an earlier call's pixels in the rest.
  const putSource = (rgb) => {
    if (rgb.length !== SOURCE_BYTES) {
      throw new RangeError(`a source is ${SOURCE_BYTES} bytes of RGB, not ${rgb.length}`);
    }
    wasm.HEAPU8.set(rgb, sourcePtr);
    return sourcePtr;
  };
  const putPalette = (look) => {
    if (!look.palette) {
      return 0;
    }
    wasm.HEAPU8.set(look.palette, palettePtr);
    return palettePtr;
  };

  return {
    palette,
    sets,
    screenFileSize,
    renderers: Array.from({ length: wasm._web_renderer_count() }, (_, i) => ({
      name: text(wasm._web_renderer_name(i)),
      diffuses: Boolean(wasm._web_renderer_diffuses(i)),
    })),


    // The source tuned as screenpick tunes it: brightness, contrast and saturation -100
    // to 100, gamma in hundredths. A new array, or null for a value out of range.
    adjust(rgb, { brightness, contrast, saturation, gamma }) {
      return withBytes(rgb, (ptr) => (ptr && wasm._web_adjust(ptr, brightness, contrast, saturation, gamma)
        ? bytesAt(ptr, SOURCE_BYTES) : null));
    },

    // A palette file read as screenpick --palette reads it: { rgb } (48 bytes) or
    // { reason }.
    readPalette(bytes) {
      return scratch(48, (rgbPtr) => scratch(256, (messagePtr) => withBytes(bytes, (ptr) => {
        if (!rgbPtr || !messagePtr || !ptr) {
          return { reason: 'out of memory' };
        }
        return wasm._web_read_palette(ptr, bytes.length, rgbPtr, messagePtr, 256)
          ? { rgb: bytesAt(rgbPtr, 48) } : { reason: text(messagePtr) };
      })));
    },


    // A PPM file through the converter's own loader: { width, height, rgba } (opaque RGBA,
    // as a canvas holds it) or { reason } in the loader's words.
    loadPpm(bytes) {
      return scratch(4, (statusPtr) => {
        if (!statusPtr) {
          return { reason: text(wasm._web_raster_reason(wasm._web_raster_out_of_memory())) };
        }
        wasm.HEAP32[statusPtr >> 2] = wasm._web_raster_out_of_memory();
        const picture = withBytes(bytes, (ptr) => (ptr ? wasm._web_load_ppm(ptr, bytes.length, statusPtr) : 0));
        if (!picture) {
          return { reason: text(wasm._web_raster_reason(wasm.HEAP32[statusPtr >> 2])) };
        }
        const width = wasm._web_picture_width(picture);
        const height = wasm._web_picture_height(picture);
        const rgba = scratch(width * height * 4, (ptr) => {
          if (!ptr) {
            return null;
          }
          wasm._web_picture_rgba(picture, ptr);
          return bytesAt(ptr, width * height * 4);
        });
        wasm._web_picture_free(picture);
        return rgba ? { width, height, rgba } : { reason: text(wasm._web_raster_reason(wasm._web_raster_out_of_memory())) };
      });
    },

    // The rectangle { x, y, w, h } (whole pixels) of a picture's RGBA shrunk in linear
    // light to a 320 x 200 source: its RGB, or null when memory runs out.
    shrinkToSource({ width, rgba }, { x, y, w, h }) {
      return scratch(w * h * 4, (ptr) => {
        if (!ptr) {
          return null;
        }
        for (let row = 0; row < h; ++row) {
          const start = ((y + row) * width + x) * 4;
          wasm.HEAPU8.set(rgba.subarray(start, start + w * 4), ptr + row * w * 4);
        }
        return wasm._web_shrink(ptr, w, h, sourcePtr) ? bytesAt(sourcePtr, SOURCE_BYTES) : null;
      });
    },

    // Scores the sets numbered `numbers` over `source` (320 x 200 RGB) drawn with `look`
    // for the `keep` best, given the exact totals of sets before them: { totals }
    // (+Infinity for a set cut short) or { reason } in the scorer's words.
    score(source, look, numbers, keep, priors = []) {
      const count = numbers.length;
      return scratch(4 * count, (numbersPtr) => scratch(8 * priors.length, (priorsPtr) => scratch(8 * count, (totalsPtr) => {
        if (!numbersPtr || !priorsPtr || !totalsPtr) {
          return { reason: 'out of memory' };
        }
        wasm.HEAP32.set(numbers, numbersPtr >> 2);
        wasm.HEAPF64.set(priors, priorsPtr >> 3);
        const status = wasm._web_score(putSource(source), numbersPtr, count, keep, priorsPtr, priors.length,
          look.renderer, look.strength, look.scan, putPalette(look), judgeNumber(look), totalsPtr);
        return status === 0 ? { totals: wasm.HEAPF64.slice(totalsPtr >> 3, (totalsPtr >> 3) + count) }
          : { reason: text(wasm._web_score_reason(status)) };
      })));
    },

    // The answer from every set's total (numbers[i] is a set, totals[i] its total, in
    // visiting order): the sets of the progress lines and the `keep` best, best first,
    // each as { number, total }.
    merge(numbers, totals, keep) {
      const count = numbers.length;
      return scratch(8 * count, (totalsPtr) => scratch(4 * count, (improvementsPtr) =>
        scratch(4 * keep, (bestPtr) => scratch(8, (countsPtr) => {
          wasm.HEAPF64.set(totals, totalsPtr >> 3);
          wasm._web_merge(totalsPtr, count, keep, improvementsPtr, bestPtr, countsPtr);
          const [improvementCount, bestCount] = wasm.HEAP32.subarray(countsPtr >> 2, (countsPtr >> 2) + 2);
          const sets = (ptr, n) => Array.from(wasm.HEAP32.subarray(ptr >> 2, (ptr >> 2) + n),
            (position) => ({ number: numbers[position], total: totals[position] }));
          return { improvements: sets(improvementsPtr, improvementCount), ranking: sets(bestPtr, bestCount) };
        }))));
    },

    // `source` drawn with `look` in one set: the preview (320 x 200 RGB) and the screen
    // file, or null when the engine refuses: a set or a look out of range, or no memory
    // for the ditherer. Nothing it wrote then is to be used.
    render(source, look, number) {
      if (!wasm._web_render(putSource(source), number, look.renderer, look.strength, look.scan, putPalette(look),
        previewPtr, screenPtr)) {
        return null;
      }
      return { preview: bytesAt(previewPtr, SOURCE_BYTES), screen: bytesAt(screenPtr, screenFileSize) };
    },

    // Where a preview strays from its source (both 320 x 200 RGB), as the look's judge
    // measures it: 320 x 200 bytes, 0 where it is true to the source to 255 where it
    // strays most; null when memory runs out.
    errorMap(source, preview, look = DEFAULT_LOOK) {
      return withBytes(preview, (previewPtr) => scratch(WIDTH * HEIGHT, (mapPtr) => {
        if (!previewPtr || !mapPtr || wasm._web_error_map(putSource(source), previewPtr, judgeNumber(look), mapPtr) < 0) {
          return null;
        }
        return bytesAt(mapPtr, WIDTH * HEIGHT);
      }));
    },

    // screenconv's progress lines for these { number, total } sets, joined; under the eye
    // judge each names the eye's total instead of the ditherer's.
    progressLines(improvements, look = DEFAULT_LOOK) {
      return scratch(256, (line) => improvements.map(({ number, total }) =>
        (wasm._web_progress_line(number, total, judgeNumber(look), line, 256) ? text(line) : '')).join(''));
    },

    // A source (320 x 200 RGB) as the PPM file screenconv reads, or null.
    sourcePpm(source) {
      const size = wasm._web_source_file_size();
      return scratch(size, (ptr) => {
        const length = ptr ? wasm._web_source_ppm(putSource(source), ptr, size) : 0;
        return length ? bytesAt(ptr, length) : null;
      });
    },

    // A screen file read as screendecode reads it: { set, preview } or { reason }.
    decodeScreen(bytes) {
      return scratch(16, (setPtr) => withBytes(bytes, (ptr) => {
        if (!setPtr || !ptr) {
          return { reason: 'out of memory' };
        }
        const status = wasm._web_decode_screen(ptr, bytes.length, setPtr, previewPtr);
        if (status !== 0) {
          return { reason: text(wasm._web_screen_reason(status)) };
        }
        const [bck, fore, brd, aux] = wasm.HEAP32.subarray(setPtr >> 2, (setPtr >> 2) + 4);
        return { set: { bck, fore, brd, aux }, preview: bytesAt(previewPtr, SOURCE_BYTES) };
      }));
    },
  };
}
