// The crop box: which 320 : 200 part of a photo goes on the screen. The maths comes first,
// plain functions of the picture's size and the box; the box on the page after, moved by
// pointer, touch or keys.

export const ASPECT = 320 / 200;
// The smallest box, in picture pixels across, unless the picture is smaller still.
const SMALLEST = 16;

// The largest box that fits, in the middle: what screenprep cuts.
export function coverCrop({ width, height }) {
  const w = Math.min(width, height * ASPECT);
  const h = w / ASPECT;
  return { x: (width - w) / 2, y: (height - h) / 2, w, h };
}

// Keeps a box inside the picture and no smaller than SMALLEST, its shape 320 : 200.
export function clampCrop({ width, height }, { x, y, w }) {
  const largest = Math.min(width, height * ASPECT);
  w = Math.min(Math.max(w, Math.min(SMALLEST, largest)), largest);
  const h = w / ASPECT;
  return { x: Math.min(Math.max(x, 0), width - w), y: Math.min(Math.max(y, 0), height - h), w, h };
}

// The whole picture pixels the box covers, at least one, never past the edges.
export function cropPixels({ width, height }, crop) {
  const x = Math.min(Math.max(Math.round(crop.x), 0), width - 1);
  const y = Math.min(Math.max(Math.round(crop.y), 0), height - 1);
  return {
    x,
    y,
    w: Math.max(1, Math.min(Math.round(crop.w), width - x)),
    h: Math.max(1, Math.min(Math.round(crop.h), height - y)),
  };
}

// The box after a drag of (dx, dy) picture pixels from `start`. `handle` is 'move', or
// the corner being dragged ('nw', 'ne', 'sw', 'se'), the opposite corner staying put.
export function dragCrop(picture, start, handle, dx, dy) {
  if (handle === 'move') {
    return clampCrop(picture, { x: start.x + dx, y: start.y + dy, w: start.w });
  }
  const west = handle.endsWith('w');
  const north = handle.startsWith('n');
  // The wider of the two pulls decides the size.
  const pulled = Math.max((west ? -dx : dx), (north ? -dy : dy) * ASPECT);
  const anchorX = west ? start.x + start.w : start.x;
  const anchorY = north ? start.y + start.h : start.y;
  const room = Math.min(west ? anchorX : picture.width - anchorX, (north ? anchorY : picture.height - anchorY) * ASPECT);
  const w = Math.min(Math.max(start.w + pulled, Math.min(SMALLEST, room)), room);
  return clampCrop(picture, { x: west ? anchorX - w : anchorX, y: north ? anchorY - w / ASPECT : anchorY, w });
}

// The box after a key, or null for a key the box does not take: arrows move it by a
// hundredth of the picture, Page Up and Page Down by a tenth, Shift with an arrow resizes
// it, Home puts back the largest box.
export function keyCrop(picture, crop, key, shift) {
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const step = Math.max(1, picture.width / 100);
  if (key === 'Home') {
    return coverCrop(picture);
  }
  if (key === 'PageUp' || key === 'PageDown') {
    const move = (key === 'PageUp' ? -1 : 1) * Math.max(1, picture.height / 10);
    return clampCrop(picture, { x: crop.x, y: crop.y + move, w: crop.w });
  }
  if (!arrows[key]) {
    return null;
  }
  const [sx, sy] = arrows[key];
  return shift ? clampCrop(picture, { x: crop.x, y: crop.y, w: crop.w + (sx - sy) * step })
    : clampCrop(picture, { x: crop.x + sx * step, y: crop.y + sy * step, w: crop.w });
}

// The box on the page over the photo's canvas. onChange(crop) is called as it moves (for
// the live search, which paces itself) and onSettle(crop) when a drag or key ends.
export function createCropper({ frame, canvas, box }, { onChange, onSettle }) {
  let picture = null;
  let crop = null;
  let drag = null;

  function place() {
    const style = box.style;
    style.left = `${(100 * crop.x) / picture.width}%`;
    style.top = `${(100 * crop.y) / picture.height}%`;
    style.width = `${(100 * crop.w) / picture.width}%`;
    style.height = `${(100 * crop.h) / picture.height}%`;
    box.setAttribute('aria-valuenow', String(Math.round((100 * crop.x) / Math.max(1, picture.width - crop.w))));
    box.setAttribute('aria-valuetext',
      `${Math.round(crop.w)} by ${Math.round(crop.h)} pixels from ${Math.round(crop.x)}, ${Math.round(crop.y)}`);
  }
  function set(next, settled) {
    crop = next;
    place();
    (settled ? onSettle : onChange)(crop);
  }

  frame.addEventListener('pointerdown', (event) => {
    const handle = event.target.dataset?.handle;
    if (!picture || !handle) {
      return;
    }
    event.preventDefault();
    box.setPointerCapture(event.pointerId);
    drag = { handle, x: event.clientX, y: event.clientY, start: { ...crop }, id: event.pointerId };
  });
  box.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.id) {
      return;
    }
    const perPixel = picture.width / canvas.getBoundingClientRect().width;
    set(dragCrop(picture, drag.start, drag.handle, (event.clientX - drag.x) * perPixel, (event.clientY - drag.y) * perPixel), false);
  });
  const end = (event) => {
    if (drag && event.pointerId === drag.id) {
      drag = null;
      set(crop, true);
    }
  };
  box.addEventListener('pointerup', end);
  box.addEventListener('pointercancel', end);
  box.addEventListener('keydown', (event) => {
    if (!picture) {
      return;
    }
    if (event.key === 'Escape' && drag) {
      const { start } = drag;
      drag = null;
      set(start, true);
      return;
    }
    const next = keyCrop(picture, crop, event.key, event.shiftKey);
    if (next) {
      event.preventDefault();
      set(next, true);
    }
  });

  return {
    // Shows a picture ({ width, height, shown }, an ImageBitmap of it at any size) with
    // the largest box on it, and returns that box.
    show(shown) {
      picture = shown;
      canvas.width = picture.shown.width;
      canvas.height = picture.shown.height;
      canvas.getContext('2d').drawImage(picture.shown, 0, 0);
      crop = coverCrop(picture);
      place();
      return crop;
    },
    reset() {
      if (picture) {
        set(coverCrop(picture), true);
      }
    },
    zoom(factor) {
      if (picture) {
        const w = crop.w / factor;
        set(clampCrop(picture, { x: crop.x + (crop.w - w) / 2, y: crop.y + (crop.h - w / ASPECT) / 2, w }), true);
      }
    },
  };
}
