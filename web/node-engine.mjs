// The page's engine and pictures under node, for its tests and its build: the compiled
// engine run outside a browser, and PNG files written without one.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { deflateSync } from 'node:zlib';

// The engine of the site built in `dir`, under node, with the binding's DEFAULT_LOOK. Its loader is an ES module for the browser whose body is
// the compiler's plain script; node runs that body as a CommonJS module of its own.
export async function engineInNode(dir) {
  const { DEFAULT_LOOK, openEngine } = await import(pathToFileURL(join(dir, 'binding.js')).href);
  const script = (await readFile(join(dir, 'engine.js'), 'latin1')).replace(/^export default createEngine;$/m, '');
  const scratch = await mkdtemp(join(tmpdir(), 'screenconv-engine-'));
  try {
    await writeFile(join(scratch, 'engine.cjs'), script, 'latin1');
    const createEngine = createRequire(import.meta.url)(join(scratch, 'engine.cjs'));
    return { engine: await openEngine(createEngine, { wasmBinary: await readFile(join(dir, 'engine.wasm')) }), createEngine, DEFAULT_LOOK };
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
}

// A small PNG file: width x height pixels of 8-bit RGB from pixel(x, y) -> [r, g, b].
export function png(width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0, at = 0; y < height; ++y) {
    raw[at++] = 0;  // no filter
    for (let x = 0; x < width; ++x, at += 3) {
      raw.set(pixel(x, y), at);
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) {
      c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    }
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB, deflate, no filter, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
