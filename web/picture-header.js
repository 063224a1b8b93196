// What a picture file claims before a pixel of it is decoded: its kind, its size, how many
// frames or scans it holds, and whether it is whole. The page refuses from this what the
// command line refuses, so that no decoder is ever handed a picture too costly to open.
// Plain bytes in, plain data out: it runs in the decoding worker and under node.

// The command line's ceiling: a 50-megapixel camera's pictures pass.
export const MAX_SIDE = 16384;
export const MAX_PIXELS = 50_000_000;
// The command line's bounds on what decoding costs besides the pixels: cameras write about
// ten scans to a progressive JPEG, and only an animation's first frame is used.
export const MAX_FRAMES = 5000;
export const MAX_SCANS = 64;
// The most bytes read from a file at all.
export const MAX_FILE_BYTES = 128 * 1024 * 1024;

const be16 = (b, at) => (b[at] << 8) | b[at + 1];
const be32 = (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const le16 = (b, at) => b[at] | (b[at + 1] << 8);
const le24 = (b, at) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const le32 = (b, at) => (le24(b, at) | (b[at + 3] << 24)) >>> 0;
const ascii = (b, at, n) => String.fromCharCode(...b.subarray(at, at + n));

function png(b) {
  if (b.length < 33 || ascii(b, 12, 4) !== 'IHDR') {
    return { format: 'PNG', damaged: true };
  }
  const header = { format: 'PNG', width: be32(b, 16), height: be32(b, 20), frames: 1 };
  // An animation says its frame count in acTL, before the first image data.
  for (let at = 8; at + 12 <= b.length;) {
    const length = be32(b, at);
    const type = ascii(b, at + 4, 4);
    if (type === 'acTL' && at + 16 <= b.length) {
      header.frames = be32(b, at + 8);
    }
    if (type === 'IDAT' || type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  return header;
}

// Walks the markers to the end of the picture: the size from the frame header, a count of
// the scans, and whether the end-of-picture marker arrives before the bytes run out (a
// file cut short decodes as grey in a browser, where the command line refuses it).
function jpeg(b) {
  const header = { format: 'JPEG', scans: 0, damaged: true };
  let at = 2;
  while (at + 2 <= b.length) {
    if (b[at] !== 0xff) {
      return header;
    }
    const marker = b[at + 1];
    if (marker === 0xff) {
      at += 1;  // fill byte
      continue;
    }
    if (marker === 0xd9) {
      header.damaged = header.width === undefined || header.scans === 0;
      return header;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const length = at + 4 <= b.length ? be16(b, at + 2) : 0;
    if (length < 2) {
      return header;
    }
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (isFrame && at + 9 <= b.length && header.width === undefined) {
      header.height = be16(b, at + 5);
      header.width = be16(b, at + 7);
    }
    at += 2 + length;
    if (marker === 0xda) {
      header.scans += 1;
      if (header.scans > MAX_SCANS) {
        return header;
      }
      // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a
      // restart.
      while (at + 1 < b.length && !(b[at] === 0xff && b[at + 1] !== 0 && (b[at + 1] < 0xd0 || b[at + 1] > 0xd7))) {
        at += 1;
      }
    }
  }
  return header;
}

function gif(b) {
  if (b.length < 13) {
    return { format: 'GIF', damaged: true };
  }
  const header = { format: 'GIF', width: le16(b, 6), height: le16(b, 8), frames: 0 };
  let at = 13 + (b[10] & 0x80 ? 3 << ((b[10] & 7) + 1) : 0);
  const skipBlocks = () => {
    while (at < b.length && b[at] !== 0) {
      at += b[at] + 1;
    }
    at += 1;
  };
  while (at < b.length) {
    const kind = b[at];
    if (kind === 0x3b) {
      break;
    }
    if (kind === 0x21) {
      at += 2;
      skipBlocks();
    } else if (kind === 0x2c) {
      header.frames += 1;
      if (header.frames > MAX_FRAMES) {
        break;
      }
      const flags = b[at + 9];
      at += 10 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0) + 1;
      skipBlocks();
    } else {
      break;
    }
  }
  // A GIF cut short still shows its first frame in every decoder; only a missing one
  // is damage.
  header.damaged = header.frames === 0;
  return header;
}

function webp(b) {
  const header = { format: 'WebP', frames: 1 };
  const kind = ascii(b, 12, 4);
  if (kind === 'VP8 ' && b.length >= 30) {
    header.width = le16(b, 26) & 0x3fff;
    header.height = le16(b, 28) & 0x3fff;
  } else if (kind === 'VP8L' && b.length >= 25) {
    const bits = le32(b, 21);
    header.width = (bits & 0x3fff) + 1;
    header.height = ((bits >>> 14) & 0x3fff) + 1;
  } else if (kind === 'VP8X' && b.length >= 30) {
    header.width = le24(b, 24) + 1;
    header.height = le24(b, 27) + 1;
    if (b[20] & 0x02) {
      header.frames = 0;
      // Chunk sizes are up to 2^32 - 1, padded to even: whole numbers, never 32-bit
      // arithmetic, so that a huge one steps past the end rather than wrapping back.
      for (let at = 12; at + 8 <= b.length;) {
        if (ascii(b, at, 4) === 'ANMF' && ++header.frames > MAX_FRAMES) {
          break;
        }
        const size = le32(b, at + 4);
        at += 8 + size + (size % 2);
      }
    }
  } else {
    header.damaged = true;
  }
  return header;
}

// A BMP file's info header: its width, and its height, which is negative for rows stored
// top down. The oldest header (12 bytes) holds both in 16 bits, every later one in 32.
function bmp(b) {
  const header = { format: 'BMP', frames: 1 };
  const size = b.length >= 18 ? le32(b, 14) : 0;
  if (size === 12 && b.length >= 22) {
    header.width = le16(b, 18);
    header.height = le16(b, 20);
  } else if (size >= 40 && b.length >= 26) {
    header.width = Math.abs(le32(b, 18) | 0);
    header.height = Math.abs(le32(b, 22) | 0);
  } else {
    header.damaged = true;
  }
  return header;
}

// A PPM file's size line, read as the converter reads the header: a line "P6", then the
// width and height, each line after any comment lines. Only the size is taken from here;
// the rest of the header, and whether the samples are whole, is the loader's to judge.
function ppm(b) {
  const header = { format: 'PPM' };
  let at = 0;
  const line = () => {
    const end = b.indexOf(0x0a, at);
    const text = String.fromCharCode(...b.subarray(at, Math.min(end < 0 ? b.length : end, at + 79)));
    at = end < 0 ? b.length : end + 1;
    return text;
  };
  if (line() !== 'P6') {
    return header;
  }
  let text = line();
  while (text.startsWith('#') && at < b.length) {
    text = line();
  }
  const size = /^\s*\+?(\d+)\s+\+?(\d+)/.exec(text);
  if (size) {
    header.width = Number(size[1]);
    header.height = Number(size[2]);
  }
  return header;
}

// The file's claims: { format, width, height, frames, scans, damaged }, each field only
// where the kind has it, or null for a kind read here by no rule, which the page does not
// open (no decoder is handed a file whose cost nothing has read).
export function readHeader(bytes) {
  const b = bytes;
  if (b.length >= 2 && b[0] === 0x50 && b[1] === 0x36) {
    return ppm(b);
  }
  if (b.length >= 2 && b[0] === 0x42 && b[1] === 0x4d) {
    return bmp(b);
  }
  if (b.length >= 8 && be32(b, 0) === 0x89504e47 && be32(b, 4) === 0x0d0a1a0a) {
    return png(b);
  }
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) {
    return jpeg(b);
  }
  if (b.length >= 6 && (ascii(b, 0, 6) === 'GIF87a' || ascii(b, 0, 6) === 'GIF89a')) {
    return gif(b);
  }
  if (b.length >= 16 && ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP') {
    return webp(b);
  }
  return null;
}

export const NOT_A_PICTURE = 'is not a picture this page can open. Try a PNG, JPEG, WebP, GIF or BMP file, or a PPM file';

// Why a picture this large may not be opened, in words to follow its quoted name, or ''
// when its size may be.
export function sizeRefusal({ width, height }) {
  return width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS
    ? `is too large to open here: ${width} × ${height} pixels; the page takes pictures up to ` +
      `${MAX_PIXELS / 1e6} megapixels and ${MAX_SIDE} pixels a side`
    : '';
}

// Why a picture with this header may not be opened, in words to follow its quoted name,
// or '' when it may.
export function refusal(header) {
  if (!header) {
    return NOT_A_PICTURE;
  }
  const { format, width, height, frames, scans } = header;
  const tooLarge = sizeRefusal(header);
  if (tooLarge) {
    return tooLarge;
  }
  if (frames > MAX_FRAMES) {
    return `is an animation of more than ${MAX_FRAMES} frames, more than the page takes (only the first is used)`;
  }
  if (scans > MAX_SCANS) {
    return `is a progressive JPEG of ${scans} scans; the page takes at most ${MAX_SCANS}`;
  }
  if (header.damaged || width === 0 || height === 0) {
    return `is a damaged ${format} file, or one cut short`;
  }
  return '';
}
