// One picture, off the page's thread: decoded here, where the page can end it past its
// time limit, and kept here, shrinking each crop the page asks for into the source. Reads
// what the file claims first and refuses what the command line refuses, and any kind of
// file it has no rule to read, then decodes: PPM files with the converter's own loader,
// all else with the browser's. The page gets only a copy small enough to show.
import createEngine from './engine.js';
import { openEngine } from './binding.js';
import { readDeepPpm } from './deep-ppm.js';
import { MAX_FILE_BYTES, MAX_PIXELS, NOT_A_PICTURE, readHeader, refusal, sizeRefusal } from './picture-header.js';

async function decode(file, module) {
  if (file.size > MAX_FILE_BYTES) {
    return { refused: `is too large to open here: ${file.size} bytes; the page reads files up to ${MAX_FILE_BYTES / 1048576} MiB` };
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  const header = readHeader(bytes);
  if (header?.format === 'PPM') {  // the converter's own kind of file
    // Its size from the header, before a sample is read; the rest the loader judges.
    const tooLarge = header.width !== undefined && sizeRefusal(header);
    if (tooLarge) {
      return { refused: tooLarge };
    }
    const deep = readDeepPpm(bytes, MAX_PIXELS);
    if (deep?.tooLarge) {
      return { refused: sizeRefusal(deep.tooLarge) };
    }
    if (deep?.reason) {
      return { refused: `is a PPM file the converter cannot read: ${deep.reason}` };
    }
    if (deep) {
      return deep.width && deep.height ? { picture: deep, ppm: true } : { refused: `holds no pixels: it is ${deep.width} × ${deep.height}` };
    }
    engine ||= await openEngine(createEngine, { module });
    const loaded = engine.loadPpm(bytes);
    if (loaded.reason) {
      return { refused: `is a PPM file the converter cannot read: ${loaded.reason}` };
    }
    if (!loaded.width || !loaded.height) {
      return { refused: `holds no pixels: it is ${loaded.width} × ${loaded.height}` };
    }
    return sizeRefusal(loaded) ? { refused: sizeRefusal(loaded) } : { picture: loaded, ppm: true };
  }
  const refused = refusal(header);
  if (refused) {
    return { refused };
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]));
  } catch {
    return { refused: NOT_A_PICTURE };
  }
  const { width, height } = bitmap;
  if (!width || !height) {
    return { refused: NOT_A_PICTURE };
  }
  if (sizeRefusal({ width, height })) {
    bitmap.close();
    return { refused: sizeRefusal({ width, height }) };
  }
  try {
    const context = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const rgba = new Uint8Array(context.getImageData(0, 0, width, height).data.buffer);
    return { picture: { width, height, rgba } };
  } catch {
    return { refused: `is too large for this browser to decode (${width} × ${height} pixels)` };
  } finally {
    bitmap.close();
  }
}

// The copy the page shows under the crop box: at most this many pixels across and down.
const SHOWN = { width: 960, height: 600 };

let picture = null;
let engine = null;

onmessage = async ({ data }) => {
  if (data.type === 'open') {
    const answer = await decode(data.file, data.module);
    if (!answer.picture) {
      postMessage(answer);
      return;
    }
    picture = answer.picture;
    const { width, height, rgba } = picture;
    const scale = Math.min(SHOWN.width / width, SHOWN.height / height);
    const shown = await createImageBitmap(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height), {
      resizeWidth: Math.max(1, Math.round(width * scale)),
      resizeHeight: Math.max(1, Math.round(height * scale)),
      resizeQuality: 'high',
    });
    postMessage({ width, height, ppm: Boolean(answer.ppm), shown }, [shown]);
  } else if (data.type === 'exact') {
    // A 320 x 200 PPM file is the source as it stands: the same bytes screenconv would read.
    const rgb = new Uint8Array(picture.width * picture.height * 3);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      rgb.set(picture.rgba.subarray(j, j + 3), i);
    }
    postMessage({ rgb }, [rgb.buffer]);
  } else if (data.type === 'shrink') {
    engine ||= await openEngine(createEngine, { module: data.module });
    const rgb = engine.shrinkToSource(picture, data.rect);
    postMessage({ rgb }, rgb ? [rgb.buffer] : []);
  }
};
