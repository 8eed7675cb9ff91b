// Test page script of file transfers. The launch test prepares $HOME/library/in.bin (pattern `inByte`) and
// checks what the page wrote; the benchmark reads its figures from the page's last log line.
const host = window.__LUMATROPE_HOST__;
const invoke = (cmd, args) => host.invoke(cmd, args);
const log = (message, level = 3) => invoke('plugin:log|log', { level, message });
// The test build answers a message titled "Probe": its mode, and the main loop's longest stall and the
// host's peak memory since the last reset.
const probe = (message) => invoke('plugin:dialog|message', { message, title: 'Probe', kind: 'info' });

const base = 'lumatrope://localhost/.transfer/';
const piece = 4 * 1024 * 1024;
const ended = 'cannot transfer the file: its token was used already, has lapsed or is unknown';
const foreign = 'cannot transfer the file: the host accepts transfers from its own page only';

export const inByte = (i) => (i * 131 + (i >> 9)) & 255;
export const outByte = (i) => (i * 7 + (i >> 11) + 3) & 255;

function pattern(size, byte) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = byte(i);
  return bytes;
}

async function settle(response) {
  if (!response.ok) throw await response.text();
  return response;
}
const ticket = async (cmd, args) => (await invoke(cmd, args)).token;
const readTicket = async (path) => invoke('plugin:fs|read_file', { path });
// A read comes in pieces of at most 4 MiB, a few at once, in any order: those the ticket's size takes, and
// on while they come whole; the first short one is the end. `offsets`: the order to ask in, for a test.
async function get(read, offsets) {
  const { token, size = 0 } = typeof read === 'string' ? { token: read } : read;
  const expected = Math.floor(size / piece);
  const order = offsets ?? Array.from({ length: expected + 1 }, (_, i) => i * piece);
  // As the program's page does: each piece goes into the whole as it comes, while the others are on their way.
  const whole = expected > 0 ? new Uint8Array(size) : undefined;
  const parts = [];
  const failures = new Map();
  let next = 0;
  let end = Infinity;
  const offsetOf = (i) => (i < order.length ? order[i] : i * piece);
  const due = () => offsetOf(next) / piece < end && (next <= expected || parts[next - 1]?.length === piece);
  const fetchParts = async () => {
    while (due()) {
      const index = offsetOf(next++) / piece;
      try {
        parts[index] = new Uint8Array(await (await settle(await fetch(`${base}${token}?offset=${index * piece}`))).arrayBuffer());
        if (parts[index].length < piece) end = Math.min(end, index);
        if (whole && index * piece + parts[index].length <= size) whole.set(parts[index], index * piece);
      } catch (err) {
        failures.set(index, err);
        end = Math.min(end, index);
      }
    }
  };
  await Promise.all([fetchParts(), fetchParts(), fetchParts()]);
  let total = 0;
  for (let i = 0; i <= end; i++) {
    if (failures.has(i)) throw failures.get(i);
    total += parts[i].length;
  }
  if (whole && total === size) return whole;
  const bytes = new Uint8Array(total);
  parts.slice(0, end + 1).reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
  return bytes;
}
async function put(token, bytes) {
  let offset = 0;
  do {
    const part = bytes.subarray(offset, offset + piece);
    await settle(await fetch(`${base}${token}?offset=${offset}`, { method: 'PUT', body: part }));
    offset += part.length;
  } while (offset < bytes.length);
}
const readFile = async (path) => get(await readTicket(path));
const writeFile = async (path, bytes) => put(await ticket('plugin:fs|write_file', { path, size: bytes.length }), bytes);

async function rejection(promise) {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  throw new Error('expected a rejection');
}
// A request's status and body text.
const answerOf = async (url, init) => {
  const response = await fetch(url, init);
  return `${response.status} ${await response.text()}`;
};

function expect(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(`${what}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
  }
}
function expectBytes(what, got, size, byte) {
  if (got.length !== size) throw new Error(`${what}: ${got.length} bytes, expected ${size}`);
  for (let i = 0; i < size; i++) if (got[i] !== byte(i)) throw new Error(`${what}: byte ${i} is ${got[i]}`);
}

// What the sandboxed frame got for each of its attempts with these tokens.
async function fromAnotherOrigin(tokens) {
  const frame = document.createElement('iframe');
  frame.sandbox = 'allow-scripts';
  const ready = new Promise((done) => window.addEventListener('message', (e) => e.data === 'ready' && done(), { once: true }));
  frame.src = '/frame.html';
  document.body.append(frame);
  await ready;
  const answered = new Promise((done) => window.addEventListener('message', (e) => done(e.data), { once: true }));
  frame.contentWindow.postMessage(tokens, '*');
  return answered;
}

async function check(folder) {
  // Exactly, both ways: several pieces with a short last one, one piece, and nothing at all.
  expectBytes('read in.bin', await readFile(`${folder}/in.bin`), 5 * 1024 * 1024 + 7, inByte);
  // Whole pieces only, each answered in runs of steps: every byte in its place.
  expectBytes('read 16.bin', await readFile(`${folder}/16.bin`), 16 * 1024 * 1024, inByte);
  const out = pattern(9 * 1024 * 1024 + 5, outByte);
  await writeFile(`${folder}/out.bin`, out);
  expectBytes('read out.bin back', await readFile(`${folder}/out.bin`), out.length, outByte);
  await writeFile(`${folder}/empty.bin`, new Uint8Array(0));
  expect('read empty.bin', (await readFile(`${folder}/empty.bin`)).length, 0);

  // Pieces asked for last first come whole all the same.
  expectBytes('read in.bin backwards', await get(await readTicket(`${folder}/in.bin`), [piece, 0]), 5 * 1024 * 1024 + 7, inByte);

  // Once: a read token's second GET and a finished write's further piece are refused.
  const read = await readTicket(`${folder}/in.bin`);
  await get(read);
  expect('a read token used again', await rejection(get(read)), ended);
  const write = await ticket('plugin:fs|write_file', { path: `${folder}/once.bin`, size: 2 });
  await put(write, new Uint8Array([1, 2]));
  expect('a write token used again', await rejection(put(write, new Uint8Array([3, 4]))), ended);

  // Only for its file: each token for its own kind, and a read gets the file it was opened for, whatever
  // took its name since.
  await writeFile(`${folder}/a.bin`, new Uint8Array([1, 1, 1]));
  await writeFile(`${folder}/b.bin`, new Uint8Array([2, 2]));
  const readA = await readTicket(`${folder}/a.bin`);
  const writeC = await ticket('plugin:fs|write_file', { path: `${folder}/c.bin`, size: 3 });
  expect('a read token written', await rejection(put(readA.token, new Uint8Array(3))), ended);
  expect('a write token read', await rejection(get(writeC)), ended);
  await invoke('plugin:fs|rename', { oldPath: `${folder}/b.bin`, newPath: `${folder}/a.bin` });
  expect('a read of a file renamed over', [...(await get(readA))], [1, 1, 1]);
  await put(writeC, new Uint8Array([3, 3, 3]));

  // Not from another origin: the frame's attempts are refused before they use the tokens up.
  const readIn = (await readTicket(`${folder}/in.bin`)).token;
  const writeFrame = await ticket('plugin:fs|write_file', { path: `${folder}/frame.bin`, size: 4 });
  const got = await fromAnotherOrigin({ read: readIn, write: writeFrame });
  expect('the frame got answers', got.length, 4);
  for (const answer of got) {
    if (!answer.startsWith('refused') && answer !== `403 ${foreign}`) throw new Error(`another origin got ${answer}`);
  }
  expectBytes('a read after the frame tried', await get(readIn), 5 * 1024 * 1024 + 7, inByte);
  await put(writeFrame, new Uint8Array([4, 4, 4, 4]));

  // A failure answers the service's own text, and the write leaves nothing behind.
  const short = await ticket('plugin:fs|write_file', { path: `${folder}/short.bin`, size: 2 });
  expect('more bytes than announced', await rejection(put(short, new Uint8Array(3))),
    `failed to write ${folder}/short.bin: more bytes came than the 2 announced`);

  // A Blob body never reaches the host, which would fault reading it: the host asks for a body only for a
  // live write token of its own page, and refuses every other request before.
  const blob = () => new Blob([new Uint8Array([5, 5])]);
  const used = await ticket('plugin:fs|write_file', { path: `${folder}/used.bin`, size: 1 });
  await put(used, new Uint8Array([6]));
  const live = await ticket('plugin:fs|write_file', { path: `${folder}/blob.bin`, size: 2 });
  const blobs = [
    ['an unknown token', `${base}${'0'.repeat(32)}?offset=0`, 'PUT', `404 ${ended}`],
    ['a used token', `${base}${used}?offset=1`, 'PUT', `404 ${ended}`],
    ['a read token', `${base}${readIn}?offset=0`, 'PUT', `404 ${ended}`],
    ['a live token without its offset', `${base}${live}`, 'PUT', '400 cannot transfer the file: a piece must name its offset'],
    ['a live token out of order', `${base}${live}?offset=1`, 'PUT',
      `404 cannot transfer the file: a piece for byte 1 came where byte 0 was due`],
    ['a live token, posted', `${base}${live}?offset=0`, 'POST', '405 cannot transfer the file: a read is a GET and a write a PUT'],
  ];
  for (const [what, url, method, want] of blobs) expect(`a Blob with ${what}`, await answerOf(url, { method, body: blob() }), want);
  expect('the host lives on', await invoke('plugin:fs|exists', { path: `${folder}/blob.bin` }), false);
  await log('transfer checks passed');
}

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

async function bench(folder) {
  const runs = 7;
  const table = pattern(16 * 1024 * 1024, outByte);
  const writes = [];
  const reads = [];
  const busyReads = [];
  const timedRead = async () => {
    const t0 = performance.now();
    await readFile(`${folder}/16.bin`);
    return performance.now() - t0;
  };
  // Each round reads once as the machine is and once with two cores taken, so that both meet the same load.
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await writeFile(`${folder}/16.bin`, table);
    writes.push(performance.now() - t0);
    reads.push(await timedRead());
    await probe('busy');
    try {
      busyReads.push(await timedRead());
    } finally {
      await probe('calm');
    }
  }
  const big = pattern(100_000_000, inByte);
  await probe('reset');
  await writeFile(`${folder}/100.bin`, big);
  const written = await probe('report');
  await probe('reset');
  const size = (await readFile(`${folder}/75.bin`)).length;
  const read = await probe('report');
  // The same measure over a second of nothing, for the machine's own share of the figures.
  await probe('reset');
  await new Promise((done) => setTimeout(done, 1000));
  const idle = await probe('report');
  // A folder chosen while another program holds the grants' lock (the benchmark holds it all along): the
  // window and the file calls go on while the save waits for the lock and gives up.
  await probe('reset');
  await invoke('plugin:dialog|open', { options: { directory: true, recursive: true, title: 'Folder' } });
  await invoke('plugin:fs|read_dir', { path: folder });
  await readFile(`${folder}/16.bin`);
  await new Promise((done) => setTimeout(done, 6000));
  const locked = await probe('report');
  const figures = {
    read16Ms: median(reads),
    read16BusyMs: median(busyReads),
    write16Ms: median(writes),
    runs,
    writeStallMs: written.stallMs,
    readStallMs: read.stallMs,
    idleStallMs: idle.stallMs,
    lockedStallMs: locked.stallMs,
    readPeakExtraBytes: read.peakExtraBytes,
    readBytes: size,
  };
  await log(`transfer bench ${JSON.stringify(figures)}`);
}

// A write under way while the window is closed: "quit-whole" finishes a 100 MB write after the close,
// "quit-cut" leaves one to kept.bin half sent; "quit-whole-unsaved" is "quit-whole" with a table the page tells the
// host is unsaved. Once the host refuses new writes, the page says so.
async function quitDuringWrite(folder, mode) {
  let finish;
  if (mode === 'quit-whole-unsaved') await invoke('unsaved_work', { count: 1, name: 'Pad' });
  if (mode !== 'quit-cut') {
    const big = pattern(100_000_000, outByte);
    const token = await ticket('plugin:fs|write_file', { path: `${folder}/big.bin`, size: big.length });
    await settle(await fetch(`${base}${token}?offset=0`, { method: 'PUT', body: big.subarray(0, piece) }));
    finish = async () => {
      for (let offset = piece; offset < big.length; offset += piece) {
        await settle(await fetch(`${base}${token}?offset=${offset}`, { method: 'PUT', body: big.subarray(offset, offset + piece) }));
      }
    };
  } else {
    const token = await ticket('plugin:fs|write_file', { path: `${folder}/kept.bin`, size: 8 });
    await settle(await fetch(`${base}${token}?offset=0`, { method: 'PUT', body: new Uint8Array([9, 9, 9, 9]) }));
    finish = async () => {};
  }
  // One small whole write ends before the test is told, so that the close can't come before the first one.
  await writeFile(`${folder}/late.bin`, new Uint8Array([1]));
  await log('writes under way');
  // Small whole writes until the host refuses one: the close has come.
  for (;;) {
    const refused = await writeFile(`${folder}/late.bin`, new Uint8Array([1])).then(
      () => undefined,
      (err) => err,
    );
    if (refused !== undefined) {
      await log(`new writes refused: ${refused && refused.message ? refused.message : refused}`);
      break;
    }
    await new Promise((done) => setTimeout(done, 50));
  }
  await finish();
}

async function main() {
  await invoke('plugin:window|show');
  const folder = await invoke('plugin:dialog|open', { options: { directory: true, recursive: true, title: 'Folder' } });
  const mode = await probe('mode');
  if (mode === 'bench') await bench(folder);
  else if (mode.startsWith('quit-')) await quitDuringWrite(folder, mode);
  else await check(folder);
}

main().catch((err) => log(`transfer checks failed: ${err && err.message ? err.message : err}`, 5).catch(() => {}));
