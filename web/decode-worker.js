// Decodes one picture file off the page's thread, where the page can end it past its time
// limit. Reads what the file claims first and refuses what the command line refuses, then
// decodes: PPM files with the converter's own loader, all else with the browser's.
import createEngine from './engine.js';
import { openEngine } from './binding.js';
import { readDeepPpm } from './deep-ppm.js';
import { MAX_FILE_BYTES, MAX_PIXELS, MAX_SIDE, readHeader, refusal } from './picture-header.js';

const NOT_A_PICTURE = 'is not a picture this browser can open. Try a PNG, JPEG, WebP or GIF file, or a PPM file';
const tooLarge = ({ width, height }) => refusal({ width, height });

async function decode(file, module) {
  if (file.size > MAX_FILE_BYTES) {
    return { refused: `is too large to open here: ${file.size} bytes; the page reads files up to ${MAX_FILE_BYTES / 1048576} MiB` };
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (bytes[0] === 0x50 && bytes[1] === 0x36) {  // "P6": the converter's own kind of file
    const deep = readDeepPpm(bytes, MAX_PIXELS);
    if (deep?.tooLarge) {
      return { refused: tooLarge(deep.tooLarge) };
    }
    if (deep?.reason) {
      return { refused: `is a PPM file the converter cannot read: ${deep.reason}` };
    }
    if (deep) {
      return deep.width && deep.height ? { picture: deep, ppm: true } : { refused: `holds no pixels: it is ${deep.width} × ${deep.height}` };
    }
    const loaded = (await openEngine(createEngine, { module })).loadPpm(bytes);
    if (loaded.reason) {
      return { refused: `is a PPM file the converter cannot read: ${loaded.reason}` };
    }
    if (!loaded.width || !loaded.height) {
      return { refused: `holds no pixels: it is ${loaded.width} × ${loaded.height}` };
    }
    return loaded.width * loaded.height > MAX_PIXELS ? { refused: tooLarge(loaded) } : { picture: loaded, ppm: true };
  }
  const header = readHeader(bytes);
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
  if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) {
    bitmap.close();
    return { refused: tooLarge({ width, height }) };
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

onmessage = async ({ data }) => {
  const answer = await decode(data.file, data.module);
  postMessage(answer, answer.picture ? [answer.picture.rgba.buffer] : []);
};
