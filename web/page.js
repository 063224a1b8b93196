// The page: picture in, crop, search in the workers, result out. The engine (the same C++
// as screenconv) does every step that decides a byte of output; this file only shows.
import { createSearchPool } from './search.js';
import { mergeTotals, restrictSets } from './merge.js';

const WIDTH = 320;
const HEIGHT = 200;
const SOURCE_BYTES = WIDTH * HEIGHT * 3;
const ASPECT = WIDTH / HEIGHT;
// Pictures are held whole, four bytes a pixel, in the page and again in the engine.
const MAX_PIXELS = 50_000_000;
const MAX_PPM_BYTES = 3 * MAX_PIXELS + 4096;
const RANKED = 8;
const ROLES = [
  { role: 'bck', name: 'Background', first: 16 },
  { role: 'fore', name: 'Foreground', first: 8 },
  { role: 'brd', name: 'Border', first: 8 },
  { role: 'aux', name: 'Auxiliary', first: 16 },
];

const $ = (id) => document.getElementById(id);

async function compileEngine() {
  try {
    return await WebAssembly.compileStreaming(fetch('engine.wasm'));
  } catch {
    // A host that does not serve .wasm as application/wasm.
    return WebAssembly.compile(await (await fetch('engine.wasm')).arrayBuffer());
  }
}

// Without WebAssembly nothing here can work; say so instead of leaving dead buttons.
function cannotRun(error) {
  const message = $('message');
  message.textContent = `This browser cannot run the converter: ${error.message || error}. ` +
    'A current Chrome, Edge, Firefox or Safari can.';
  message.hidden = false;
  for (const control of document.querySelectorAll('#input button, #input input')) {
    control.disabled = true;
  }
}

let wasm;
let engine;
try {
  wasm = await compileEngine();
  engine = await createEngine({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm), cannotRun);
      return {};
    },
  });
} catch (error) {
  cannotRun(error);
  throw error;
}
const pool = createSearchPool(wasm, Math.max(1, navigator.hardwareConcurrency || 4));

const palette = engine.HEAPU8.slice(engine._web_palette(), engine._web_palette() + 48);
const sets = [];
{
  const table = engine._web_sets() >> 2;
  for (let i = 0; i < engine._web_set_count(); ++i) {
    const [bck, fore, brd, aux] = engine.HEAP32.subarray(table + 4 * i, table + 4 * i + 4);
    sets.push({ bck, fore, brd, aux });
  }
}
const hex = (index) => '#' + Array.from(palette.subarray(3 * index, 3 * index + 3),
  (v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();

const state = {
  name: 'picture',
  picture: null,  // { width, height, rgba } while a crop is to be chosen
  crop: null,     // { x, y, w, h } in picture pixels
  source: null,   // 320 x 200 RGB
  merged: null,
  chosen: -1,
  required: new Set(),
  excluded: new Set(),
  roles: {},
  search: 0,
  urls: [],
};

// Scratch buffers in the engine's memory, taken once.
const sourcePtr = engine._malloc(SOURCE_BYTES);
const previewPtr = engine._malloc(SOURCE_BYTES);
const screenPtr = engine._malloc(engine._web_screen_file_size());
engine._web_render(sourcePtr, 0, previewPtr, screenPtr);  // the optimised code ready for the first result

function say(text) {
  const message = $('message');
  message.textContent = text || '';
  message.hidden = !text;
}

function withEngineBytes(bytes, use) {
  const ptr = engine._malloc(Math.max(1, bytes.length));
  if (!ptr) {
    return use(0);
  }
  try {
    engine.HEAPU8.set(bytes, ptr);
    return use(ptr);
  } finally {
    engine._free(ptr);
  }
}

// ---- picture in -------------------------------------------------------------------------

const quoted = (file) => `“${file.name || 'The pasted picture'}”`;
const baseName = (name) => (name || 'picture').replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '_') || 'picture';

async function openFile(file) {
  say('');
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] === 0x50 && head[1] === 0x36) {  // "P6": the converter's own kind of file
    if (file.size > MAX_PPM_BYTES) {
      return refuse(`${quoted(file)} is too large to open here: the page takes pictures up to ${MAX_PIXELS / 1e6} megapixels.`);
    }
    return openPpm(new Uint8Array(await file.arrayBuffer()), file);
  }
  return openImage(file);
}

// A picture that cannot be used changes nothing but the message: whatever was shown, or
// searched for, stays.
function refuse(text) {
  say(text);
  return false;
}

function openPpm(bytes, file) {
  const statusPtr = engine._malloc(4);
  engine.HEAP32[statusPtr >> 2] = 6;  // out of memory, should there be no room for the file
  const picture = withEngineBytes(bytes, (ptr) => (ptr ? engine._web_load_ppm(ptr, bytes.length, statusPtr) : 0));
  const reason = picture ? '' : engine.UTF8ToString(engine._web_raster_reason(engine.HEAP32[statusPtr >> 2]));
  engine._free(statusPtr);
  if (!picture) {
    return refuse(`${quoted(file)} is a PPM file the converter cannot read: ${reason}.`);
  }
  const width = engine._web_picture_width(picture);
  const height = engine._web_picture_height(picture);
  if (width === 0 || height === 0) {
    engine._web_picture_free(picture);
    return refuse(`${quoted(file)} holds no pixels: it is ${width} × ${height}.`);
  }
  const rgbaPtr = width * height > MAX_PIXELS ? 0 : engine._malloc(width * height * 4 || 1);
  if (!rgbaPtr) {
    engine._web_picture_free(picture);
    return refuse(`${quoted(file)} is too large to open here: ${width} × ${height} pixels; ` +
      `the page takes pictures up to ${MAX_PIXELS / 1e6} megapixels.`);
  }
  engine._web_picture_rgba(picture, rgbaPtr);
  engine._web_picture_free(picture);
  const rgba = engine.HEAPU8.slice(rgbaPtr, rgbaPtr + width * height * 4);
  engine._free(rgbaPtr);
  state.name = baseName(file.name);
  if (width === WIDTH && height === HEIGHT) {
    // Exactly as it stands: the same bytes screenconv would read.
    const rgb = new Uint8Array(SOURCE_BYTES);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      rgb.set(rgba.subarray(j, j + 3), i);
    }
    state.picture = null;
    $('crop-area').hidden = true;
    useSource(rgb);
    return true;
  }
  return showCrop({ width, height, rgba });
}

async function openImage(file) {
  const url = URL.createObjectURL(file);
  const image = new Image();
  try {
    await new Promise((resolve, reject) => {
      image.onload = resolve;
      image.onerror = reject;
      image.src = url;
    });
    if (!image.naturalWidth || !image.naturalHeight) {
      throw new Error('no size');
    }
  } catch {
    URL.revokeObjectURL(url);
    return refuse(`${quoted(file)} is not a picture this browser can open. ` +
      'Try a PNG, JPEG, WebP or GIF file, or a 320 × 200 PPM file.');
  }
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (width * height > MAX_PIXELS) {
    URL.revokeObjectURL(url);
    return refuse(`${quoted(file)} is too large to open here: ${width} × ${height} pixels; ` +
      `the page takes pictures up to ${MAX_PIXELS / 1e6} megapixels.`);
  }
  let rgba;
  try {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    rgba = context.getImageData(0, 0, width, height).data;
  } catch {
    return refuse(`${quoted(file)} is too large for this browser to decode (${width} × ${height} pixels).`);
  } finally {
    URL.revokeObjectURL(url);
  }
  state.name = baseName(file.name);
  return showCrop({ width, height, rgba });
}

// ---- crop ------------------------------------------------------------------------------

// The largest 320 : 200 box that fits, in the middle: what screenprep cuts.
function coverCrop({ width, height }) {
  const w = Math.min(width, height * ASPECT);
  const h = w / ASPECT;
  return { x: (width - w) / 2, y: (height - h) / 2, w, h };
}

function showCrop(picture) {
  state.picture = picture;
  state.crop = coverCrop(picture);
  const canvas = $('photo');
  const scale = Math.min(800 / picture.width, 500 / picture.height);
  canvas.width = Math.max(1, Math.round(picture.width * scale));
  canvas.height = Math.max(1, Math.round(picture.height * scale));
  const full = document.createElement('canvas');
  full.width = picture.width;
  full.height = picture.height;
  full.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture.rgba.buffer,
    picture.rgba.byteOffset, picture.rgba.length), picture.width, picture.height), 0, 0);
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'high';
  context.drawImage(full, 0, 0, canvas.width, canvas.height);
  $('crop-area').hidden = false;
  placeCropBox();
  shrinkAndSearch();
  return true;
}

function placeCropBox() {
  const { picture, crop } = state;
  const box = $('crop').style;
  box.left = `${(100 * crop.x) / picture.width}%`;
  box.top = `${(100 * crop.y) / picture.height}%`;
  box.width = `${(100 * crop.w) / picture.width}%`;
  box.height = `${(100 * crop.h) / picture.height}%`;
  $('crop').setAttribute('aria-valuenow', String(Math.round((100 * crop.x) / Math.max(1, picture.width - crop.w))));
  $('crop').setAttribute('aria-valuetext',
    `${Math.round(crop.w)} by ${Math.round(crop.h)} pixels from ${Math.round(crop.x)}, ${Math.round(crop.y)}`);
}

// Keeps the box inside the picture and at least a few pixels wide, its shape 320 : 200.
function clampCrop({ x, y, w }) {
  const { width, height } = state.picture;
  w = Math.min(Math.max(w, Math.min(16, width, height * ASPECT)), width, height * ASPECT);
  const h = w / ASPECT;
  return { x: Math.min(Math.max(x, 0), width - w), y: Math.min(Math.max(y, 0), height - h), w, h };
}

function cropFromPicture() {
  const { picture, crop } = state;
  const x = Math.round(crop.x);
  const y = Math.round(crop.y);
  const w = Math.max(1, Math.min(Math.round(crop.w), picture.width - x));
  const h = Math.max(1, Math.min(Math.round(crop.h), picture.height - y));
  const ptr = engine._malloc(w * h * 4);
  if (!ptr) {
    return null;
  }
  for (let row = 0; row < h; ++row) {
    const start = ((y + row) * picture.width + x) * 4;
    engine.HEAPU8.set(picture.rgba.subarray(start, start + w * 4), ptr + row * w * 4);
  }
  const ok = engine._web_shrink(ptr, w, h, sourcePtr);
  engine._free(ptr);
  return ok ? engine.HEAPU8.slice(sourcePtr, sourcePtr + SOURCE_BYTES) : null;
}

function shrinkAndSearch() {
  const rgb = cropFromPicture();
  if (!rgb) {
    refuse('There is not enough memory here to shrink this picture; try a smaller one.');
    return;
  }
  useSource(rgb);
}

let cropTimer = 0;
function cropChanged() {
  placeCropBox();
  clearTimeout(cropTimer);
  cropTimer = setTimeout(shrinkAndSearch, 120);
}

{
  const frame = $('crop-frame');
  let drag = null;
  frame.addEventListener('pointerdown', (event) => {
    if (!state.picture || (event.target !== $('crop') && event.target !== $('crop-corner'))) {
      return;
    }
    event.preventDefault();
    frame.setPointerCapture(event.pointerId);
    drag = { resize: event.target === $('crop-corner'), x: event.clientX, y: event.clientY, crop: { ...state.crop } };
  });
  frame.addEventListener('pointermove', (event) => {
    if (!drag) {
      return;
    }
    const perPixel = state.picture.width / frame.getBoundingClientRect().width;
    const dx = (event.clientX - drag.x) * perPixel;
    const dy = (event.clientY - drag.y) * perPixel;
    const { x, y, w } = drag.crop;
    state.crop = drag.resize ? clampCrop({ x, y, w: Math.min(w + Math.max(dx, dy * ASPECT), state.picture.width - x,
      (state.picture.height - y) * ASPECT) }) : clampCrop({ x: x + dx, y: y + dy, w });
    placeCropBox();
  });
  const end = () => {
    if (drag) {
      drag = null;
      cropChanged();
    }
  };
  frame.addEventListener('pointerup', end);
  frame.addEventListener('pointercancel', end);

  $('crop').addEventListener('keydown', (event) => {
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (!state.picture || !steps[event.key]) {
      return;
    }
    event.preventDefault();
    const [sx, sy] = steps[event.key];
    const step = Math.max(1, state.picture.width / 100);
    const { x, y, w } = state.crop;
    state.crop = event.shiftKey ? clampCrop({ x, y, w: w + (sx - sy) * step })
      : clampCrop({ x: x + sx * step, y: y + sy * step, w });
    cropChanged();
  });
}

// ---- search ----------------------------------------------------------------------------

function setProgress(done, all, text) {
  $('progress').max = Math.max(1, all);
  $('progress').value = done;
  $('progress-text').textContent = text;
}

function useSource(rgb) {
  state.source = rgb;
  engine.HEAPU8.set(rgb, sourcePtr);  // where web_render and web_source_ppm read it
  runSearch();
}

async function runSearch() {
  if (!state.source) {
    return;
  }
  const token = ++state.search;
  const numbers = restrictSets(sets, {
    required: [...state.required],
    excluded: [...state.excluded],
    roles: state.roles,
  });
  clearResult();
  if (numbers.length === 0) {
    pool.cancel();
    say('No colour set the screen can show fits these choices. Free a colour or a role to search again.');
    setProgress(0, 0, 'no sets to score');
    $('cancel').disabled = true;
    return;
  }
  say('');
  const started = performance.now();
  setProgress(0, numbers.length, `0 of ${numbers.length} sets scored`);
  $('cancel').disabled = false;
  let totals;
  try {
    totals = await pool.search(state.source, numbers, RANKED, (done, all) => {
      if (token === state.search) {
        setProgress(done, all, `${done} of ${all} sets scored`);
      }
    });
  } catch (error) {
    if (token === state.search) {
      $('cancel').disabled = true;
      if (error.cancelled) {
        setProgress($('progress').value, numbers.length, `cancelled after ${$('progress').value} of ${numbers.length} sets`);
      } else {
        say(`The search failed: ${error.message}.`);
      }
    }
    return;
  }
  if (token !== state.search) {
    return;
  }
  $('cancel').disabled = true;
  const seconds = (performance.now() - started) / 1000;
  setProgress(numbers.length, numbers.length,
    `${numbers.length} of ${numbers.length} sets scored in ${seconds.toFixed(2)} s on ${navigator.hardwareConcurrency || 4} cores`);
  state.merged = mergeTotals(engine, numbers, totals, RANKED);
  showResult();
}

$('cancel').addEventListener('click', () => pool.cancel());

// ---- result ----------------------------------------------------------------------------

function render(number) {
  engine._web_render(sourcePtr, number, previewPtr, screenPtr);
  return {
    preview: engine.HEAPU8.slice(previewPtr, previewPtr + SOURCE_BYTES),
    screen: engine.HEAPU8.slice(screenPtr, screenPtr + engine._web_screen_file_size()),
  };
}

function rgbaOf(rgb, scale = 1) {
  const width = WIDTH * scale;
  const image = new ImageData(width, HEIGHT * scale);
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = (Math.floor(y / scale) * WIDTH + Math.floor(x / scale)) * 3;
      const to = (y * width + x) * 4;
      image.data[to] = rgb[from];
      image.data[to + 1] = rgb[from + 1];
      image.data[to + 2] = rgb[from + 2];
      image.data[to + 3] = 255;
    }
  }
  return image;
}

function canvasOf(rgb, scale = 1) {
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH * scale;
  canvas.height = HEIGHT * scale;
  canvas.getContext('2d').putImageData(rgbaOf(rgb, scale), 0, 0);
  return canvas;
}

function drawDoubled(target, rgb) {
  const context = target.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(canvasOf(rgb), 0, 0, target.width, target.height);
}

function clearResult() {
  state.urls.forEach((url) => URL.revokeObjectURL(url));
  state.urls = [];
  state.merged = null;
  state.chosen = -1;
  $('result').hidden = true;
  for (const link of document.querySelectorAll('#downloads a')) {
    link.removeAttribute('href');
    link.removeAttribute('download');
  }
  $('alternatives').replaceChildren();
}

function showResult() {
  const { merged } = state;
  const line = engine._malloc(256);
  $('log').textContent = merged.improvements.map(({ number, total }) => {
    engine._web_progress_line(number, total, line, 256);
    return engine.UTF8ToString(line);
  }).join('');
  engine._free(line);

  drawDoubled($('source-view'), state.source);
  $('result').hidden = false;
  choose(merged.ranking[0].number);
  // The result first; the other seven renderings right after.
  setTimeout(() => state.merged === merged && showAlternatives(merged), 0);
}

function showAlternatives(merged) {
  const best = merged.ranking[0];
  $('alternatives').replaceChildren(...merged.ranking.map(({ number, total }, rank) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'alternative';
    button.dataset.number = number;
    button.setAttribute('aria-pressed', String(number === state.chosen));
    const thumbnail = canvasOf(render(number).preview);
    thumbnail.setAttribute('aria-hidden', 'true');
    const set = sets[number];
    const above = best.total > 0 ? ` (+${((100 * (total - best.total)) / best.total).toFixed(2)} %)` : '';
    const caption = document.createElement('span');
    caption.textContent = `${rank + 1}. bck ${set.bck}, fore ${set.fore}, brd ${set.brd}, aux ${set.aux}`;
    const score = document.createElement('span');
    score.textContent = `dist ${total.toFixed(0)}${rank ? above : ''}`;
    button.append(thumbnail, caption, document.createElement('br'), score);
    button.setAttribute('aria-label', `Use set ${rank + 1}: ${caption.textContent}, ${score.textContent}`);
    button.addEventListener('click', () => choose(number));
    return button;
  }));
}

function choose(number) {
  state.chosen = number;
  const { preview, screen } = render(number);
  state.preview = preview;
  drawResult();
  showSwatches();
  for (const button of document.querySelectorAll('.alternative')) {
    button.setAttribute('aria-pressed', String(Number(button.dataset.number) === number));
  }
  offerDownloads(preview, screen);
}

function drawResult() {
  const target = $('result-view');
  drawDoubled(target, state.preview);
  const wipe = Number($('wipe').value);
  if (wipe > 0) {
    const context = target.getContext('2d');
    context.drawImage(canvasOf(state.source), 0, 0, wipe, HEIGHT, 0, 0, 2 * wipe, 2 * HEIGHT);
    context.fillStyle = '#fff';
    context.fillRect(2 * wipe - 1, 0, 2, 2 * HEIGHT);
  }
}
$('wipe').addEventListener('input', () => state.preview && drawResult());

function offerDownloads(preview, screen) {
  state.urls.forEach((url) => URL.revokeObjectURL(url));
  state.urls = [];
  const offer = (id, blob, name) => {
    const url = URL.createObjectURL(blob);
    state.urls.push(url);
    const link = $(id);
    link.download = name;
    link.href = url;
    link.textContent = `${link.dataset.label || (link.dataset.label = link.textContent)}, ${(blob.size / 1024).toFixed(1)} KiB`;
  };
  const png = (scale) => new Promise((resolve) => canvasOf(preview, scale).toBlob(resolve, 'image/png'));
  const ppm = new Uint8Array(engine._web_source_file_size());
  const length = withEngineBytes(ppm, (ptr) => {
    const n = engine._web_source_ppm(sourcePtr, ptr, ppm.length);
    ppm.set(engine.HEAPU8.subarray(ptr, ptr + n));
    return n;
  });
  const name = state.name;
  const chosen = state.chosen;
  const shown = state.merged;
  offer('download-screen', new Blob([screen], { type: 'application/octet-stream' }), `${name}.scr`);
  if (length) {
    offer('download-source', new Blob([ppm.subarray(0, length)], { type: 'image/x-portable-pixmap' }), `${name}.ppm`);
  }
  // The PNG files a moment later, so that they never hold up the result.
  const current = () => state.chosen === chosen && state.merged === shown;
  setTimeout(() => current() && Promise.all([png(1), png(4)]).then(([small, large]) => {
    if (current()) {
      offer('download-png', small, `${name}.png`);
      offer('download-png-large', large, `${name}-4x.png`);
    }
  }), 0);
}

// ---- colours and roles -----------------------------------------------------------------

function showSwatches() {
  const set = state.chosen >= 0 ? sets[state.chosen] : null;
  const roleOf = (index) => (set ? ROLES.find(({ role }) => set[role] === index) : null);
  $('swatches').replaceChildren(...Array.from({ length: 16 }, (_, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'swatch';
    const status = state.required.has(index) ? 'required' : state.excluded.has(index) ? 'excluded' : 'free';
    button.dataset.state = status;
    button.dataset.index = index;
    const role = roleOf(index);
    button.classList.toggle('chosen', Boolean(role));
    const chip = document.createElement('span');
    chip.className = 'chip';
    chip.style.background = hex(index);
    const label = document.createElement('span');
    label.className = 'state';
    label.textContent = `${index} ${hex(index)}`;
    const roleLabel = document.createElement('span');
    roleLabel.className = 'role';
    roleLabel.textContent = role ? role.role : '';
    button.append(chip, label, roleLabel);
    button.setAttribute('aria-label', `Colour ${index}, ${hex(index)}${role ? `, ${role.name.toLowerCase()} (${role.role})` : ''}, ${status}`);
    button.addEventListener('click', () => {
      if (status === 'free') {
        state.required.add(index);
      } else if (status === 'required') {
        state.required.delete(index);
        state.excluded.add(index);
      } else {
        state.excluded.delete(index);
      }
      showSwatches();
      runSearch();
      document.querySelector(`.swatch[data-index="${index}"]`)?.focus();
    });
    return button;
  }));
}

{
  $('roles').replaceChildren(...ROLES.map(({ role, name, first }) => {
    const label = document.createElement('label');
    label.textContent = `${name} (${role}) `;
    const select = document.createElement('select');
    select.id = `role-${role}`;
    select.append(new Option('any', ''), ...Array.from({ length: first }, (_, i) => new Option(`${i} ${hex(i)}`, String(i))));
    select.addEventListener('change', () => {
      if (select.value === '') {
        delete state.roles[role];
      } else {
        state.roles[role] = Number(select.value);
      }
      runSearch();
    });
    label.append(select);
    return label;
  }));
  showSwatches();
}

// ---- ways in ---------------------------------------------------------------------------

$('file').addEventListener('change', () => $('file').files[0] && openFile($('file').files[0]));
$('sample').addEventListener('click', async () => {
  const bytes = new Uint8Array(await (await fetch('astronaut.ppm')).arrayBuffer());
  openPpm(bytes, { name: 'astronaut.ppm' });
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('drop').classList.add('over');
});
document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  $('drop').classList.remove('over');
  const file = event.dataTransfer?.files?.[0];
  if (file) {
    openFile(file);
  }
});
document.addEventListener('paste', (event) => {
  const file = [...(event.clipboardData?.items || [])].find((item) => item.kind === 'file')?.getAsFile();
  if (file) {
    event.preventDefault();
    openFile(file);
  }
});

try {
  await pool.ready();
  document.body.dataset.ready = 'true';
} catch (error) {
  cannotRun(error);
}
