// Files in: a photo or PPM file decoded and kept by a worker of its own, given up past a
// time limit, or a screen file read by the engine. Each answer is the picture or one
// sentence saying why not, never both.

// Long enough for any picture within the ceiling on a slow phone; a picture that takes
// longer is one built to.
export const DECODE_SECONDS = 15;

export const quoted = (file) => `“${file.name || 'The pasted picture'}”`;

// A name for the files made from a picture: its own, without the extension, letters of
// every script kept. Only what some file system refuses is replaced: control characters,
// the separators and wildcards Windows reserves, and a name's trailing dots and spaces.
export const baseName = (name) => (name || 'picture').replace(/\.[^.]*$/, '')
  .replace(/[\u0000-\u001f\u007f-\u009f"*/:<>?\\|]+/g, '_').replace(/[. ]+$/, '') || 'picture';

const isScreenFile = (file) => /\.scr$/i.test(file.name || '');

// { picture }, or { screen: { set, preview } } for a screen file, or { refused } with the
// whole sentence; rejects with the signal's reason once it is aborted, having ended the
// decoding and released what it held. A picture is { width, height, ppm, shown (an
// ImageBitmap to show), shrink(signal, rect) (a promise of the 320 x 200 RGB source from
// that rectangle of whole pixels, or of null when memory runs out), exact(signal) (a
// promise of its own RGB), close() }.
export async function openFile(signal, file, { engine, module, seconds = DECODE_SECONDS }) {
  signal.throwIfAborted();
  const answer = isScreenFile(file) ? await openScreen(signal, file, engine) : await decodeApart(signal, file, module, seconds);
  return answer.refused ? { refused: `${quoted(file)} ${answer.refused}.` } : answer;
}

async function openScreen(signal, file, engine) {
  // A screen file has one size: a byte past it is enough to say it is too long.
  const bytes = new Uint8Array(await file.slice(0, engine.screenFileSize + 1).arrayBuffer());
  signal.throwIfAborted();
  const decoded = engine.decodeScreen(bytes);
  return decoded.reason ? { refused: `cannot be shown: ${decoded.reason}` } : { screen: decoded };
}

// `promise`, or a rejection with the signal's reason as soon as it is aborted.
function abortable(signal, promise) {
  return new Promise((resolve, reject) => {
    const aborted = () => reject(signal.reason);
    signal.throwIfAborted();
    signal.addEventListener('abort', aborted, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', aborted));
  });
}

function decodeApart(signal, file, module, seconds) {
  const worker = new Worker('picture-worker.js', { type: 'module' });
  const ask = (message) => new Promise((resolve) => {
    worker.onmessage = ({ data }) => resolve(data);
    worker.onerror = () => resolve({ refused: 'could not be decoded: the browser ran out of memory or failed' });
    worker.postMessage(message);
  });
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ refused: `took more than ${seconds} s to decode, and was given up` }), seconds * 1000);
  });
  const opened = abortable(signal, Promise.race([ask({ type: 'open', file, module }), late]));
  return opened.then((answer) => {
    clearTimeout(timer);
    if (answer.refused) {
      worker.terminate();
      return answer;
    }
    const { width, height, ppm, shown } = answer;
    // One crop at a time: each waits for the one before, and one aborted while it waits
    // is never sent.
    let queue = Promise.resolve();
    const queued = (signal, message) => {
      const reply = queue.then(() => (signal.aborted ? null : ask(message)));
      queue = reply;
      return abortable(signal, reply.then((data) => data?.rgb ?? null));
    };
    const shrink = (signal, rect) => queued(signal, { type: 'shrink', rect, module });
    const exact = (signal) => queued(signal, { type: 'exact' });
    const close = () => {
      shown.close();
      worker.terminate();
    };
    return { picture: { width, height, ppm, shown, shrink, exact, close } };
  }, (reason) => {
    clearTimeout(timer);
    worker.terminate();
    throw reason;
  });
}
