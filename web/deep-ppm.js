// PPM files with 16-bit samples, which the converter's own loader leaves to the photo
// preparation. Each sample is read at its true value, its share of the maximum value, and
// rounded to the nearest of 256 levels. The header follows the converter's rules: a line
// "P6", a size line and a maximum-value line, each after any comment lines.

// { width, height, rgba } for such a file, { reason } for one that claims to be one and
// is not whole, or null for any other file (for the converter's loader to read).
export function readDeepPpm(bytes, maxPixels) {
  let at = 0;
  const line = () => {
    const end = bytes.indexOf(0x0a, at);
    const text = String.fromCharCode(...bytes.subarray(at, Math.min(end < 0 ? bytes.length : end, at + 79)));
    at = end < 0 ? bytes.length : end + 1;
    return text;
  };
  const lineAfterComments = () => {
    let text = line();
    while (text.startsWith('#') && at < bytes.length) {
      text = line();
    }
    return text;
  };
  if (line() !== 'P6') {
    return null;
  }
  const size = /^\s*\+?(\d+)\s+\+?(\d+)/.exec(lineAfterComments());
  const maximum = /^\s*(\d+)\s*$/.exec(lineAfterComments());
  if (!size || !maximum || Number(maximum[1]) < 256) {
    return null;
  }
  const width = Number(size[1]);
  const height = Number(size[2]);
  const max = Number(maximum[1]);
  if (max > 65535 || width > 0xffffffff || height > 0xffffffff) {
    return { reason: 'the header is damaged' };
  }
  if (width * height > maxPixels) {
    return { tooLarge: { width, height } };
  }
  if (width === 0 || height === 0) {
    return { width, height, rgba: new Uint8Array(0) };
  }
  if (bytes.length - at < width * height * 6) {
    return { reason: 'the picture ends before its last sample' };
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0, j = at; i < rgba.length; i += 4, j += 6) {
    for (let c = 0; c < 3; ++c) {
      rgba[i + c] = Math.round((255 * ((bytes[j + 2 * c] << 8) | bytes[j + 2 * c + 1])) / max);
    }
    rgba[i + 3] = 255;
  }
  return { width, height, rgba };
}
