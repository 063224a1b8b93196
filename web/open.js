// Files in: a photo or PPM file decoded in a worker of its own, given up past a time limit,
// or a screen file read by the engine. Each answer is the picture or one sentence saying
// why not, never both.

// Long enough for any picture within the ceiling on a slow phone; a picture that takes
// longer is one built to.
export const DECODE_SECONDS = 15;

export const quoted = (file) => `“${file.name || 'The pasted picture'}”`;

// A name for the files made from a picture: its own, without the extension, in characters
// that are safe in any folder.
export const baseName = (name) => (name || 'picture').replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '_') || 'picture';

const isScreenFile = (file) => /\.scr$/i.test(file.name || '');

// { picture: { width, height, rgba } }, or { screen: { set, preview } } for a screen file,
// or { refused } with the whole sentence.
export async function openFile(file, { engine, module, seconds = DECODE_SECONDS }) {
  const answer = isScreenFile(file) ? await openScreen(file, engine) : await decodeApart(file, module, seconds);
  return answer.refused ? { refused: `${quoted(file)} ${answer.refused}.` } : answer;
}

async function openScreen(file, engine) {
  // A screen file has one size: a byte past it is enough to say it is too long.
  const bytes = new Uint8Array(await file.slice(0, engine.screenFileSize + 1).arrayBuffer());
  const decoded = engine.decodeScreen(bytes);
  return decoded.reason ? { refused: `is not a screen file this page can show: ${decoded.reason}` } : { screen: decoded };
}

function decodeApart(file, module, seconds) {
  const worker = new Worker('decode-worker.js', { type: 'module' });
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ refused: `took more than ${seconds} s to decode, and was given up` }), seconds * 1000);
    worker.onmessage = ({ data }) => {
      clearTimeout(timer);
      resolve(data);
    };
    worker.onerror = () => {
      clearTimeout(timer);
      resolve({ refused: 'could not be decoded: the browser ran out of memory or failed' });
    };
    worker.postMessage({ file, module });
  }).finally(() => worker.terminate());
}
