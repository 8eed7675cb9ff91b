// The audio engine's table traffic: computing and posting the mip sets of a 256 × 2048 table on the first
// note (the engine alone, without the workspace's mip workers, which make them beforehand), and of one edited
// frame afterwards; and what a change of 1,024 frames or a new table costs the audio thread. The
// engine is bundled with esbuild and driven through a fake context whose port structured-clones each message
// as a real one does, or posts it through a real message port to the synth core; the mip sets come from the
// built DSP module, handed to the engine through its platform as the browser adapter hands them.
import { build } from 'esbuild';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { MessageChannel, Worker, receiveMessageOnPort } from 'node:worker_threads';

const root = resolve(import.meta.dirname, '..');
const frameCount = 256;
const frameSize = 2048;

/** The page's audio modules in one bundle, as module text. */
async function bundleText() {
  const out = await build({
    stdin: {
      contents: [
        "export { AudioEngine } from './src/lib/audition/audio.ts';",
        "export { readWorkletMessage } from './src/lib/audition/synthMessages.ts';",
        "export { SynthCore } from './src/worklet/synthCore.ts';",
      ].join('\n'),
      resolveDir: root,
      loader: 'ts',
    },
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
    logLevel: 'error',
  });
  return out.outputFiles[0].text;
}

const asModule = (text) => `data:text/javascript;base64,${Buffer.from(text).toString('base64')}`;

async function loadModules() {
  return import(asModule(await bundleText()));
}

/** A platform whose node hands each message to `deliver`, by default a structured clone as a port makes. */
function fakePlatform(m, deliver = (message, transfer) => structuredClone(message, { transfer })) {
  const param = () => ({ value: 0, setTargetAtTime() {} });
  const node = {
    delivered: 0,
    post(message, transfer) {
      deliver(message, transfer);
      node.delivered++;
    },
    handler: undefined,
    listen(handler) {
      node.handler = handler;
    },
    param,
    disconnect() {},
  };
  const ctx = {
    state: 'running',
    currentTime: 0,
    resume: () => Promise.resolve(),
    close: () => Promise.resolve(),
    loadWorklet: () => Promise.resolve(),
    createOutput() {},
    createSynthNode: () => node,
  };
  return {
    node,
    platform: {
      isPluginHost: false,
      hostProxy() {
        throw new Error('no plugin host here');
      },
      createContext: () => ctx,
      storage: () => undefined,
      mipmapsInto: (frame, levels, out, offset) => m.mipmapsInto(frame, levels, out, offset),
      mipLength: (n, k) => m.mipLength(n, k),
      log() {},
    },
  };
}

/** Quanta of the 10 ms cross-fade after a change, at 48 kHz. */
const fadeQuanta = Math.ceil((0.01 * 48000) / 128);

const median = (times) => times.sort((a, b) => a - b)[Math.floor(times.length / 2)];

const loadDsp = async () => {
  const { default: createMorvane } = await import(resolve(root, 'src/lib/dsp/generated/morvane.mjs'));
  return createMorvane({ wasmBinary: readFileSync(resolve(root, 'src/lib/dsp/generated/morvane.wasm')) });
};

export async function audioFigures() {
  const { AudioEngine } = await loadModules();
  const m = await loadDsp();
  const frames = Array.from({ length: frameCount }, (_, f) =>
    Float32Array.from({ length: frameSize }, (_, t) => Math.sin(0.003 * t * (f + 1)) * 0.8),
  );

  // First play: a new engine (an empty cache) gets the table, then the first note makes the graph.
  const firstPlay = [];
  let engine;
  for (let i = 0; i < 12; i++) {
    const { platform } = fakePlatform(m);
    engine = new AudioEngine(platform);
    engine.setTable(frames);
    const t0 = performance.now();
    await engine.noteOn(60);
    if (i >= 2) firstPlay.push(performance.now() - t0); // the first rounds warm the wasm code up
  }

  // One edited frame: a new frame object at one index, every other frame found in the cache.
  const edit = [];
  let current = frames;
  for (let i = 0; i < 41; i++) {
    const index = (i * 37) % frameCount;
    current = current.map((f, j) => (j === index ? f.map((v) => -v) : f));
    const t0 = performance.now();
    engine.setTable(current);
    if (i >= 5) edit.push(performance.now() - t0);
  }

  return [
    { name: `first play ${frameCount} × ${frameSize}, sets made on the note`, ms: median(firstPlay), frames: frameCount },
    { name: 'audio engine one edited frame', ms: median(edit), frames: 1 },
  ];
}

/** Two tables of `count` frames that differ in every frame, for changes of all of them. */
const twoTables = (count) =>
  [1, 2].map((seed) =>
    Array.from({ length: count }, (_, f) =>
      Float32Array.from({ length: frameSize }, (_, t) => Math.sin(0.003 * t * ((f % 97) + seed)) * 0.8),
    ),
  );

/**
 * The audio thread's share of a 1,024-frame table update while eight voices sound, in microseconds (median):
 * the engine posts a 32 × 32 table of 2048-sample frames through a real message port to the synth core on a thread
 * of its own, as a whole table (its shape changed) and as changed frames (every frame edited, which goes as one
 * message); what is timed is taking the messages off the port, where their transferred buffers are unpacked,
 * reading and handling them, as the worklet does between two quanta, the collector's pauses left out. The mip sets
 * are computed once, before any timing.
 */
export async function audioThreadFigures() {
  const text = await bundleText();
  const m = await loadDsp();
  const count = 1024;
  const frameSets = twoTables(count);
  const { engine, take, close } = await coreOnItsOwnThread(text, m);
  const whole = [];
  const perFrame = [];
  try {
    engine.setSynth({
      adsr: { a: 0.005, d: 0.2, s: 0.8, r: 0.25 },
      adsr2: { a: 0.3, d: 0.8, s: 0.3, r: 0.6 },
      lfos: [
        { rate: 0.5, shape: 'sine' },
        { rate: 2, shape: 'triangle' },
        { rate: 0.1, shape: 'sine' },
      ],
      mod: { lfo: [{}, {}, {}], env: { amp: 1 } },
    });
    engine.setTable(frameSets[0], 32);
    for (let i = 0; i < 8; i++) await engine.noteOn(36 + 7 * i);
    engine.setTable(frameSets[1], 32); // every mip set computed and cached before the timing starts
    await take(0);
    // The first runs take the handling of a change to its optimised code, and are left out.
    for (let run = 0; run < 41; run++) {
      const rows = run % 2 ? 32 : 16;
      engine.setTable(frameSets[0], rows); // a new shape: one "table" message
      const table = await take();
      engine.setTable(frameSets[1], rows); // every frame a new object
      const frames = await take();
      if (run >= 11) {
        whole.push(table.arrival - table.collector);
        perFrame.push(frames.arrival - frames.collector);
      }
    }
  } finally {
    await close();
  }
  return [
    { name: '1,024-frame table update, audio thread', us: median(whole) },
    { name: '1,024 changed frames, audio thread', us: median(perFrame) },
  ];
}

/**
 * The synth core on a thread of its own, as in the audio worklet: the collector that runs there sees only what the
 * worklet holds. Told to `take`, it handles what has reached its port, then renders quanta until every set is
 * checked and 16 more; it answers with the times, in µs.
 */
const intakeThread = (modules) => `
import { PerformanceObserver } from 'node:perf_hooks';
import { parentPort, receiveMessageOnPort } from 'node:worker_threads';
import { SynthCore, readWorkletMessage } from '${modules}';
let core;
let port;
// The collector's pauses on this thread, which the engine of a worklet runs there too.
const pauses = [];
new PerformanceObserver((list) => pauses.push(...list.getEntries())).observe({ entryTypes: ['gc'] });
const pausedIn = (from, to) =>
  pauses.filter((p) => p.startTime >= from && p.startTime < to).reduce((sum, p) => sum + p.duration * 1000, 0);
const us = (t0) => (performance.now() - t0) * 1000;
const quantum = (out) => {
  const t0 = performance.now();
  core.process(out, 0.4, 0.5, 0, 0, 0, 0);
  return us(t0);
};
parentPort.on('message', (command) => {
  if (command.port) {
    port = command.port;
    core = new SynthCore(48000, (report, transfer = []) => port.postMessage(report, transfer));
    return;
  }
  const out = [new Float32Array(128), new Float32Array(128)];
  const t0 = performance.now();
  let messages = 0;
  for (let r; (r = receiveMessageOnPort(port)); messages++) {
    const message = readWorkletMessage(r.message);
    if (message) core.handle(message);
  }
  const t1 = performance.now();
  const arrival = us(t0);
  const times = [];
  while (core.checking) times.push(quantum(out));
  const after = Array.from({ length: 16 }, () => quantum(out));
  // The observer hears of a pause some turns later.
  setTimeout(() => {
    parentPort.postMessage({ messages, arrival, collector: pausedIn(t0, t1), times, after });
    pauses.length = 0;
  }, 5);
});
`;

/**
 * A synth core on a thread of its own and the engine that feeds it through a real message port, the core's reports
 * going back to it. `take` has the core handle what has come and render, and answers with its times.
 */
async function coreOnItsOwnThread(text, m) {
  const { AudioEngine } = await import(asModule(text));
  const { port1, port2 } = new MessageChannel();
  const { platform, node } = fakePlatform(m, (message, transfer) => port1.postMessage(message, transfer));
  const engine = new AudioEngine(platform);
  const thread = new Worker(new URL(asModule(intakeThread(asModule(text)))));
  thread.postMessage({ port: port2 }, [port2]);
  const take = (expected = 1) => {
    for (let r; (r = receiveMessageOnPort(port1));) node.handler?.(r.message);
    return new Promise((ok, fail) => {
      thread.once('error', fail);
      thread.once('message', (answer) => {
        thread.off('error', fail);
        if (expected && answer.messages !== expected) fail(new Error(`expected ${expected} message, got ${answer.messages}`));
        else ok(answer);
      });
      thread.postMessage({ take: true });
    });
  };
  const close = async () => {
    port1.close();
    await thread.terminate();
  };
  return { engine, take, close };
}

/**
 * The audio thread's time to take in a change too large to check on arrival, in microseconds, while eight voices
 * sound: a 256 × 2048 table (its shape changed) and a change of all 1,024 frames of a 32 × 32 table, each posted by
 * the engine through a real message port to the synth core on a thread of its own, whose reports come back to the
 * engine. What is timed is taking it off the port and handling it (the change is applied there, and heard at the
 * next quantum), and then each quantum's rendering while its sets are checked in the background, once the
 * cross-fade is over, against a quantum's rendering once every set is checked. The figure is the larger of the
 * arrival and a checking quantum's extra (each a median over every run and quantum), which must fit beside the
 * rendering in one quantum. The first quantum's extra, where the voices' reads are checked and the fade reads both
 * tables, is given beside it. The collector's pauses inside an arrival are left out of it and given apart: the
 * JavaScript engine collects its young objects once transferred buffers of some tens of megabytes have come in,
 * whoever takes them and whenever it falls due.
 */
export async function tableIntakeFigures() {
  const text = await bundleText();
  const m = await loadDsp();
  const cases = [
    { name: `${frameCount} × ${frameSize} table taken in, audio thread`, count: frameCount, rows: [8, 16] },
    { name: '1,024 changed frames taken in, audio thread', count: 1024, rows: [32, 32] },
  ];
  const figures = [];
  for (const { name, count, rows } of cases) {
    const tables = twoTables(count);
    const { engine, take, close } = await coreOnItsOwnThread(text, m);
    try {
      engine.setTable(tables[0], rows[0]);
      for (let i = 0; i < 8; i++) await engine.noteOn(36 + 7 * i);
      engine.setTable(tables[1], rows[1]); // every mip set computed and cached before the timing starts
      await take(0);
      const arrivals = [];
      const collections = [];
      const firsts = [];
      const checking = [];
      const steady = [];
      let quanta = 0;
      for (let run = 0; run < 41; run++) {
        engine.setTable(tables[run % 2], rows[run % 2]);
        const { arrival, collector, times, after } = await take();
        if (run >= 11) {
          arrivals.push(arrival - collector);
          if (collector > 0) collections.push(collector);
          firsts.push(times[0] - median(after));
          checking.push(...times.slice(fadeQuanta));
          steady.push(...after);
          quanta = times.length;
        }
      }
      const sliceUs = median(checking) - median(steady);
      const firstUs = median(firsts);
      const collector = { count: collections.length, of: arrivals.length, us: collections.length ? median(collections) : 0 };
      figures.push({
        name,
        us: Math.max(median(arrivals), sliceUs),
        arrivalUs: median(arrivals),
        sliceUs,
        firstUs,
        quanta,
        collector,
      });
    } finally {
      await close();
    }
  }
  return figures;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await audioFigures()) console.log(`${f.name}: ${f.ms.toFixed(2)} ms`);
  for (const f of await audioThreadFigures()) console.log(`${f.name}: ${f.us.toFixed(0)} µs`);
  for (const f of await tableIntakeFigures()) {
    console.log(
      `${f.name}: ${f.us.toFixed(0)} µs (arrival ${f.arrivalUs.toFixed(0)} µs, a checking quantum's extra ${f.sliceUs.toFixed(0)} µs, the first quantum's ${f.firstUs.toFixed(0)} µs), heard at the next quantum, every set checked after ${f.quanta}; the collector in ${f.collector.count} of ${f.collector.of} arrivals, ${f.collector.us.toFixed(0)} µs`,
    );
  }
}
