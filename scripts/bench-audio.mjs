// The audio engine's table traffic: computing and posting the mip sets of a 256 × 2048 table on the first
// note, and of one edited frame afterwards. The engine is bundled with esbuild and driven through a fake
// context whose port structured-clones each message as a real one does; the mip sets come from the built
// DSP module, handed to the engine through its platform as the browser adapter hands them.
import { build } from 'esbuild';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const frameCount = 256;
const frameSize = 2048;

async function loadEngine() {
  const out = await build({
    entryPoints: [resolve(root, 'src/lib/audition/audio.ts')],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
    logLevel: 'error',
  });
  return import(`data:text/javascript;base64,${Buffer.from(out.outputFiles[0].text).toString('base64')}`);
}

function fakePlatform(m) {
  const param = () => ({ value: 0, setTargetAtTime() {} });
  const node = {
    delivered: 0,
    post(message, transfer) {
      structuredClone(message, { transfer });
      node.delivered++;
    },
    listen() {},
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
      mipmaps: (frame, levels) => m.mipmaps(frame, levels),
      mipLength: (n, k) => m.mipLength(n, k),
      log() {},
    },
  };
}

const median = (times) => times.sort((a, b) => a - b)[Math.floor(times.length / 2)];

export async function audioFigures() {
  const { AudioEngine } = await loadEngine();
  const { default: createMorvane } = await import(resolve(root, 'src/lib/dsp/generated/morvane.mjs'));
  const m = await createMorvane({ wasmBinary: readFileSync(resolve(root, 'src/lib/dsp/generated/morvane.wasm')) });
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
    { name: `audio engine first play ${frameCount} × ${frameSize}`, ms: median(firstPlay), frames: frameCount },
    { name: 'audio engine one edited frame', ms: median(edit), frames: 1 },
  ];
}
