// Makes the page's icon from the bundled sample, converted by the page's own engine: the
// middle of its screen, each pixel doubled. Run by the build:
// node make-icon.mjs PAGE_DIR SAMPLE.ppm ICON.png
import { readFile, writeFile } from 'node:fs/promises';
import { engineInNode, png } from './node-engine.mjs';

const [pageDir, samplePath, iconPath] = process.argv.slice(2);
const SIDE = 200;  // screen pixels across the icon
const { engine, DEFAULT_LOOK } = await engineInNode(pageDir);
const sample = await readFile(samplePath);
const source = sample.subarray(sample.length - 320 * 200 * 3);
const numbers = engine.sets.map((_, i) => i);
const { ranking } = engine.merge(numbers, engine.score(source, DEFAULT_LOOK, numbers, 1).totals, 1);
const { preview } = engine.render(source, DEFAULT_LOOK, ranking[0].number);
const left = (320 - SIDE) / 2;
await writeFile(iconPath, png(2 * SIDE, 2 * SIDE, (x, y) => {
  const at = (Math.floor(y / 2) * 320 + left + Math.floor(x / 2)) * 3;
  return preview.subarray(at, at + 3);
}));
