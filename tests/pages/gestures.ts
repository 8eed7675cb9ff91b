// Benchmark page: gestures over many selected frames, with the frame editor drawing and the audio engine fed as
// the workspace feeds it. The engine's node posts through a real message port, so the mip work, the packing
// and the posting all happen here, on the page's thread, as they do in the program; at the port's other end a
// worker renders with the synth core as the audio worklet does, and says when each table change was heard.
import { flushSync, mount } from 'svelte';
import FrameEditorPage from './FrameEditorPage.svelte';
import { AudioEngine, type GraphNode } from '../../src/lib/audition/audio';
import { MipPool } from '../../src/lib/audition/mipPool';
import { TableFeed } from '../../src/lib/audition/tableFeed';
import { runningPlatform } from '../../src/lib/audition/testPlatform';
import { dspReady } from '../../src/lib/dsp/dsp';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { FilterGesture } from '../../src/lib/editors/editPanel';
import { HarmonicsDrag } from '../../src/lib/editors/harmonicsDrag';
import { applyTheme } from '../../src/lib/shell/theme.svelte';

applyTheme();

/** A frame of n samples: a soft saw whose brightness grows with the index, so neighbours differ. */
function frame(n: number, index: number): Float32Array {
  const out = new Float32Array(n);
  const top = 2 + (index % 24);
  for (let k = 0; k < n; k++) {
    let v = 0;
    for (let h = 1; h <= top; h++) v += Math.sin((2 * Math.PI * h * k) / n) / h;
    out[k] = 0.55 * v;
  }
  return out;
}

/** Every message the engine posts, with the time it left. */
const posted: { type: string; at: number }[] = [];
/** Every table change the synth core has rendered, with the time on this page's clock. */
const heard: { type: string; at: number }[] = [];
const { port1, port2 } = new MessageChannel();
const synth = new Worker(new URL('./gesturesSynth.ts', import.meta.url), { type: 'module', name: 'synth' });
synth.onmessage = (e: MessageEvent<{ type: string; at: number }>) =>
  heard.push({ type: e.data.type, at: e.data.at - performance.timeOrigin });
synth.postMessage({ port: port2 }, [port2]);
const node: GraphNode = {
  post(message, transfer) {
    port1.postMessage(message, transfer);
    posted.push({ type: message.type, at: performance.now() });
  },
  listen(handler) {
    port1.onmessage = (e) => handler(e.data);
  },
  param: () => ({ value: 0, setTargetAtTime() {} }),
  disconnect() {},
};
const platform = runningPlatform(node);
const engine = new AudioEngine(platform);
const pool = new MipPool();
engine.useMipWorkers(pool);
const feed = new TableFeed(engine, () => tableDoc.inGesture);
// As the workspace does: the engine and the feed are the only holders of frames here, and they say which.
tableDoc.passing.subscribe((s) => feed.update(s.frames, s.rows, s.layers));

/** A table of `count` frames of n samples, every one selected, its mip sets made and sent. */
async function load(count: number, n = 2048): Promise<void> {
  const before = posted.length;
  tableDoc.load(
    'Bench',
    Array.from({ length: count }, (_, i) => frame(n, i)),
  );
  tableDoc.selectAll();
  await engine.ensure();
  flushSync();
  // The workers make the new table's mip sets: the gesture starts once the engine has sent it.
  const start = performance.now();
  while (!posted.slice(before).some((p) => p.type === 'table') && performance.now() - start < 5000) {
    await new Promise((ok) => setTimeout(ok, 5));
  }
}

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/**
 * The first note on a new engine, fed as the workspace feeds it: the table goes through the feed to the engine,
 * whose mip workers make its sets while the page waits for a key; the note then makes the graph and sends the table. The time
 * from the note to its promise settled, the table posted, in ms.
 */
async function firstPlay(frames: Float32Array[]): Promise<number> {
  const fresh = new AudioEngine(platform);
  fresh.useMipWorkers(pool);
  const freshFeed = new TableFeed(fresh, () => false);
  try {
    freshFeed.update(frames, 1, 1);
    const start = performance.now();
    while (!frames.every((f) => fresh.hasMips(f))) {
      if (performance.now() - start > 5000) throw new Error('the mip workers made no sets');
      await pause(5);
    }
    // The engine takes the table once the sets are in.
    await pause(20);
    const before = posted.length;
    const t0 = performance.now();
    await fresh.noteOn(60);
    const ms = performance.now() - t0;
    if (!posted.slice(before).some((p) => p.type === 'table')) throw new Error('the first note sent no table');
    return ms;
  } finally {
    freshFeed.dispose();
    fresh.useMipWorkers(undefined);
  }
}

/** The first note's figures over `rounds` new engines, each with a table of `count` frames of n samples. */
async function firstPlays(count: number, rounds: number, n = 2048): Promise<number[]> {
  const frames = Array.from({ length: count }, (_, i) => frame(n, i));
  const times: number[] = [];
  for (let r = 0; r < rounds; r++) times.push(await firstPlay(frames));
  return times;
}

async function start(): Promise<void> {
  await dspReady();
  const page = mount(FrameEditorPage, { target: document.getElementById('app')! });
  await load(8);
  Object.assign(window, {
    __gestures: { tableDoc, engine, posted, heard, load, firstPlays, flushSync, page, HarmonicsDrag, FilterGesture },
  });
  document.body.dataset.ready = 'true';
}

void start();
