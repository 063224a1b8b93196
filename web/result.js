// The result: the screen beside its source through a split, the eight best sets as
// thumbnails, the downloads and the progress lines. What it shows comes from the engine
// already made; nothing here decides a byte.
import { WIDTH, HEIGHT } from './binding.js';
import { ROLE_NAMES, chipsOf, namedColours, roleLabel } from './colours.js';
import { ROLES } from './sets.js';

// RGB pixels (320 x 200) as a canvas, each pixel `scale` pixels square.
export function canvasOf(rgb, scale = 1) {
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH * scale;
  canvas.height = HEIGHT * scale;
  const image = new ImageData(canvas.width, canvas.height);
  for (let y = 0; y < canvas.height; ++y) {
    for (let x = 0; x < canvas.width; ++x) {
      const from = (Math.floor(y / scale) * WIDTH + Math.floor(x / scale)) * 3;
      const to = (y * canvas.width + x) * 4;
      image.data[to] = rgb[from];
      image.data[to + 1] = rgb[from + 1];
      image.data[to + 2] = rgb[from + 2];
      image.data[to + 3] = 255;
    }
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

function drawInto(target, rgb) {
  const context = target.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(canvasOf(rgb), 0, 0, target.width, target.height);
}

// The set in words, for a screen reader: "border black, foreground yellow, …", a colour
// without a name by its index and value. `colours` as namedColours gives them.
export const describeSet = (set, colours) => ROLES.map((role) =>
  `${ROLE_NAMES[role].toLowerCase()} ${colours[set[role]].name ?? colours[set[role]].label}`).join(', ');

// `palette` is the display's own: a screen or a ranking drawn in another names it.
export function createResultView(elements, palette) {
  const named = (rgb) => namedColours(rgb || palette, palette);
  const { screen, source, split, caption, alternatives, log, links, errors, errorToggle, command } = elements;
  let urls = [];
  let errorMap = null;  // the screen shown's map, or null
  let offering = new AbortController();  // of the links offered now; aborted once they are taken away
  let offered = null;  // what the screen shown offers to save: { name, preview, screen, sourcePpm }, or null
  let taken = true;  // whether its links are taken away (by a search under way, say)

  split.addEventListener('input', () => {
    elements.view.style.setProperty('--split', `${split.value}%`);
    split.setAttribute('aria-valuetext', `${split.value} % source`);
  });
  split.setAttribute('aria-valuetext', `${split.value} % source`);
  elements.view.style.setProperty('--split', `${split.value}%`);
  // 1, 2 and 3 show the screen, half of each, and the source.
  split.addEventListener('keydown', (event) => {
    const at = { 1: 0, 2: 50, 3: 100 }[event.key];
    if (at !== undefined) {
      split.value = String(at);
      split.dispatchEvent(new Event('input'));
    }
  });

  // The map over the screen: red as deep as the screen strays from the source there.
  function drawErrors() {
    const on = errorToggle.getAttribute('aria-pressed') === 'true' && errorMap;
    errors.hidden = !on;
    if (!on) {
      return;
    }
    const map = errorMap;
    const image = new ImageData(WIDTH, HEIGHT);
    for (let i = 0; i < map.length; ++i) {
      image.data.set([255, 0, 64, map[i]], 4 * i);
    }
    errors.getContext('2d').putImageData(image, 0, 0);
  }
  errorToggle.addEventListener('click', () => {
    errorToggle.setAttribute('aria-pressed', String(errorToggle.getAttribute('aria-pressed') !== 'true'));
    drawErrors();
  });

  // The screenpick command behind the screen shown, with a button that copies it.
  command.copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(command.text.textContent);
      command.said.textContent = 'Copied.';
    } catch {
      getSelection().selectAllChildren(command.text);
      command.said.textContent = 'Selected: copy it with the keyboard.';
    }
  });
  function showCommand(line, paletteFile) {
    command.text.textContent = line;
    command.palette.hidden = !paletteFile;
    command.copy.disabled = !line;
    command.said.textContent = '';
  }

  function clearLinks() {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    offering.abort();
    offering = new AbortController();
    taken = true;
    for (const link of Object.values(links)) {
      link.removeAttribute('href');
      link.removeAttribute('download');
      link.textContent = link.dataset.label || link.textContent;
    }
  }

  function offer(link, blob, name) {
    const url = URL.createObjectURL(blob);
    urls.push(url);
    link.dataset.label ||= link.textContent;
    link.download = name;
    link.href = url;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = `${(blob.size / 1024).toFixed(1)} KiB`;
    link.replaceChildren(`${link.dataset.label} `, size);
  }

  // The screen shown's files: the screen file and the source at once, the PNG files a
  // moment later, so that they never hold up the screen.
  function offerFiles({ name, preview, screen: screenBytes, sourcePpm }) {
    clearLinks();
    taken = false;
    if (screenBytes) {
      offer(links.screen, new Blob([screenBytes], { type: 'application/octet-stream' }), `${name}.scr`);
    }
    if (sourcePpm) {
      offer(links.source, new Blob([sourcePpm], { type: 'image/x-portable-pixmap' }), `${name}.ppm`);
    }
    const { signal } = offering;
    const png = (scale) => new Promise((resolve) => canvasOf(preview, scale).toBlob(resolve, 'image/png'));
    setTimeout(() => !signal.aborted && Promise.all([png(1), png(4)]).then(([small, large]) => {
      if (!signal.aborted) {
        offer(links.png, small, `${name}.png`);
        offer(links.pngLarge, large, `${name}-4x.png`);
      }
    }), 0);
  }

  function blank() {
    offered = null;
    clearLinks();
    errorMap = null;
    errorToggle.disabled = true;
    drawErrors();
    caption.textContent = '';
    showCommand('', false);
    for (const canvas of [screen, source]) {
      canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
    }
  }

  return {
    // A screen: { name, set, preview, screen (bytes or null), source (RGB or null),
    // sourcePpm (bytes or null), errors (its error map, or null), palette (the 48 bytes it
    // is drawn in, or null for the display's own), command (the screenpick command that
    // makes it from sourcePpm, or null) }.
    show({ name, set, preview, screen: screenBytes, source: sourceRgb, sourcePpm, errors: map = null, palette: rgb = null,
      command: line = null }) {
      const colours = named(rgb);
      showCommand(line || '', Boolean(rgb));
      drawInto(screen, preview);
      errorMap = map;
      errorToggle.disabled = !map;
      drawErrors();
      if (sourceRgb) {
        drawInto(source, sourceRgb);
      }
      elements.view.classList.toggle('no-source', !sourceRgb);
      caption.replaceChildren(chipsOf(colours, set), ` ${ROLES.map((role) => roleLabel(colours, set, role)).join(' · ')}`);
      offered = { name, preview, screen: screenBytes, sourcePpm };
      offerFiles(offered);
    },

    // A new search under way: the screen stays, in its place, until the answer replaces
    // it; only what would be saved or chosen from it goes.
    searching() {
      clearLinks();
      alternatives.inert = true;
    },

    // A search ended without an answer (cancelled, or overtaken by choices no set fits):
    // the screen still shown is the one to save and choose from again.
    resume() {
      alternatives.inert = false;
      if (offered && taken) {
        offerFiles(offered);
      }
    },

    // A set the engine could not render: nothing of the screen shown before stays, to be
    // saved or taken for this set's.
    blank,

    clear() {
      blank();
      alternatives.replaceChildren();
      log.textContent = '';
    },

    showLog(text) {
      log.textContent = text;
    },

    // The ranking as radio buttons: [{ number, set, total, preview }], best first, drawn in
    // `rgb` (48 bytes, or null for the display's own palette). onChoose(number) when one
    // is picked.
    showAlternatives(ranking, chosen, onChoose, rgb = null) {
      const colours = named(rgb);
      const best = ranking[0];
      alternatives.inert = false;
      alternatives.replaceChildren(...ranking.map(({ number, set, total, preview }, rank) => {
        const label = document.createElement('label');
        label.className = 'alternative';
        label.dataset.number = number;
        const radio = document.createElement('input');
        radio.type = 'radio';
        radio.name = 'alternative';
        radio.value = String(number);
        radio.checked = number === chosen;
        const above = rank && best.total > 0 ? `+${((100 * (total - best.total)) / best.total).toFixed(2)} %` : 'best';
        radio.setAttribute('aria-label', `Set ${rank + 1}: ${describeSet(set, colours)}; distance ${total.toFixed(0)}, ${above}`);
        radio.addEventListener('change', () => radio.checked && onChoose(number));
        const thumbnail = canvasOf(preview);
        thumbnail.setAttribute('aria-hidden', 'true');
        const text = document.createElement('span');
        text.className = 'numbers visually-hidden';
        text.textContent = `bck ${set.bck}, fore ${set.fore}, brd ${set.brd}, aux ${set.aux}`;
        const score = document.createElement('span');
        score.className = 'score';
        score.dataset.total = String(total);
        score.textContent = above;
        label.append(radio, thumbnail, chipsOf(colours, set), score, text);
        return label;
      }));
    },

    markChosen(number) {
      for (const radio of alternatives.querySelectorAll('input')) {
        radio.checked = Number(radio.value) === number;
      }
    },
  };
}
