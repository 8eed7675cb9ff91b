// `make bench`: every benchmark figure beside its budget. Native figures come from Google
// Benchmark; the WebAssembly figures time the same work through the built module under Node.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const build = resolve(root, process.argv[2] ?? 'build');
const wasmBuild = resolve(root, process.argv[3] ?? 'build-wasm');

const rows = [];
const report = (name, ms, budgetMs, note = '') => rows.push({ name, ms, budgetMs, ratio: ms / budgetMs, note });

const mipPair = '^(mipmaps_256x2048|mipmaps_into_256x2048|fftw_mip_bound_256x2048)$';

function runNativeBench(args) {
  const out = execFileSync(resolve(build, 'morvane/morvane_bench'), ['--benchmark_format=json', ...args], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return JSON.parse(out).benchmarks;
}

const toMs = (b) => b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];

const median = (times) => [...times].sort((x, y) => x - y)[Math.floor(times.length / 2)];

function nativeFigures() {
  const figures = {};
  for (const b of runNativeBench([`--benchmark_filter=-${mipPair}`, '--benchmark_min_time=0.5'])) figures[b.name] = toMs(b);
  return figures;
}

/** A timer of `mipmapsInto` for a 256 × 2048 table through the binding: the median of the runs in `spanMs`. */
async function wasmMipmaps() {
  const { default: createMorvane } = await import(resolve(root, 'src/lib/dsp/generated/morvane.mjs'));
  const m = await createMorvane({ wasmBinary: readFileSync(resolve(root, 'src/lib/dsp/generated/morvane.wasm')) });
  const frames = Array.from({ length: 256 }, (_, f) =>
    Float32Array.from({ length: 2048 }, (_, t) => Math.sin(0.003 * t * (f + 1)) * 0.8),
  );
  // As the audio engine's first play gathers a table's sets: each frame's written into one buffer.
  const setLength = 6144;
  const sets = new Float32Array(frames.length * setLength);
  const once = () => {
    frames.forEach((frame, f) => m.mipmapsInto(frame, 11, sets, f * setLength));
  };
  // Warm-up: the engine takes the code to its optimising tier only after some dozens of calls.
  for (let i = 0; i < 40; i++) once();
  // Timed as Google Benchmark times the native figures, over a sustained span: on this shared machine the first
  // runs after a pause (a native benchmark's turn) are up to twice as slow as the later ones.
  return (spanMs) => {
    const times = [];
    const start = performance.now();
    while (times.length < 5 || performance.now() - start < spanMs) {
      const t0 = performance.now();
      once();
      times.push(performance.now() - t0);
    }
    return median(times);
  };
}

/**
 * The mip levels of a 256 × 2048 table natively (FFTW's bound, `mipmaps`, and into one array as the page gathers
 * them), through the binding and inside the module, taken in turns over several rounds so that a change in the
 * machine's load meets every figure alike; each is its median over the rounds.
 */
async function mipFigures(rounds = 7) {
  const wasm = await wasmMipmaps();
  const moduleBench = resolve(wasmBuild, 'morvane/morvane_module_bench.cjs');
  const samples = {};
  const add = (name, ms) => (samples[name] ??= []).push(ms);
  for (let round = 0; round < rounds; round++) {
    const pair = runNativeBench([
      `--benchmark_filter=${mipPair}`,
      '--benchmark_repetitions=3',
      '--benchmark_enable_random_interleaving=true',
      '--benchmark_min_time=0.1',
    ]);
    for (const b of pair) if (b.aggregate_name === 'median') add(b.run_name, toMs(b));
    add('wasm', wasm(300));
    if (existsSync(moduleBench)) add('module', JSON.parse(execFileSync('node', [moduleBench], { encoding: 'utf8' })).ms);
  }
  return Object.fromEntries(Object.entries(samples).map(([name, times]) => [name, median(times)]));
}

// decodeWav + encodeWav of a 256 × 2048 float table through the binding, as the library's open and
// save do: bytes in, the samples read once, the result released, the table written back.
async function wasmWavDecodeEncode() {
  const { default: createMorvane } = await import(resolve(root, 'src/lib/dsp/generated/morvane.mjs'));
  const m = await createMorvane({ wasmBinary: readFileSync(resolve(root, 'src/lib/dsp/generated/morvane.wasm')) });
  const table = Float32Array.from({ length: 256 * 2048 }, (_, i) => Math.sin(0.003 * i) * 0.8);
  const file = m.encodeWav(table, 2048, 44100, 32, true, 0, 0);
  const once = () => {
    const decoded = m.decodeWav(file);
    const samples = decoded.samples;
    decoded.delete();
    m.encodeWav(samples, 2048, 44100, 32, true, 0, 0);
  };
  for (let i = 0; i < 5; i++) once();
  const times = [];
  for (let i = 0; i < 31; i++) {
    const t0 = performance.now();
    once();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// propagate of a 2048-sample seed into 8 × 8 × 4 with three attributes, and detectPeriod on 10 s
// at 48 kHz: the same work as the native propagate_2048_8x8x4 and detectPeriod_10s_48k.
async function wasmTransformFigures() {
  const { default: createMorvane } = await import(resolve(root, 'src/lib/dsp/generated/morvane.mjs'));
  const m = await createMorvane({ wasmBinary: readFileSync(resolve(root, 'src/lib/dsp/generated/morvane.wasm')) });
  const seed = Float32Array.from({ length: 2048 }, (_, t) => (2 * t) / 2048 - 1);
  const recording = Float32Array.from({ length: 480000 }, (_, t) => {
    const phase = (2 * Math.PI * 220 * t) / 48000;
    return 0.6 * Math.sin(phase) + 0.2 * Math.sin(3 * phase);
  });
  const median = (once, runs) => {
    for (let i = 0; i < 3; i++) once();
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      once();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  };
  return {
    propagate_2048_8x8x4: median(() => m.propagate(seed, 8, 8, 4, 0, 0.8, 5, 0.6, 7, 0.5, true, true, 0), 9),
    detectPeriod_10s_48k: median(() => m.detectPeriod(recording, 48000, 20, 2000), 15),
  };
}

const native = nativeFigures();
const mips = await mipFigures();
// The mip levels beside the least transform work they need, done by FFTW's single-precision plans in
// the same rounds.
const nativeMip = mips['mipmaps_256x2048'];
const fftwBound = mips['fftw_mip_bound_256x2048'];
report('mipmaps 256 × 2048, native', nativeMip, 1.5 * fftwBound, `${(nativeMip / fftwBound).toFixed(2)} × FFTW`);
report('FFTW bound for the same levels, native', fftwBound, NaN, 'reference');
// The WebAssembly figure writes every set into one array, as the page does; its reference is the same work
// done natively, and the ratio to the native `mipmaps` (a new vector per frame) is given beside it.
const nativeInto = mips['mipmaps_into_256x2048'];
report('mipmaps 256 × 2048 into one array, native', nativeInto, NaN, "the WebAssembly figure's reference");
const wasmMip = mips.wasm;
report(
  'mipmaps 256 × 2048, WebAssembly',
  wasmMip,
  1.3 * nativeInto,
  `${(wasmMip / nativeInto).toFixed(2)} × the same work natively, ${(wasmMip / nativeMip).toFixed(2)} × native mipmaps`,
);
// The same work inside the module, without the binding's copies in and out for every frame.
if (mips.module !== undefined) {
  rows.push({
    name: 'mipmaps 256 × 2048, inside the module',
    ms: mips.module,
    budgetMs: NaN,
    ratio: NaN,
    note: `${(mips.module / nativeInto).toFixed(2)} × native; the binding adds ${(wasmMip - mips.module).toFixed(2)} ms`,
  });
}
const nativeWav = native['wav_decode_encode_256x2048_f32'];
const wasmWav = await wasmWavDecodeEncode();
rows.push({
  name: 'wav_decode_encode_256x2048_f32, WebAssembly',
  ms: wasmWav,
  budgetMs: NaN,
  ratio: NaN,
  note: nativeWav ? `${(wasmWav / nativeWav).toFixed(2)} × native` : 'no native figure',
});
for (const [name, ms] of Object.entries(await wasmTransformFigures())) {
  const nativeMs = native[name];
  const note = nativeMs ? `${(ms / nativeMs).toFixed(2)} × native` : 'no native figure';
  rows.push({ name: `${name}, WebAssembly`, ms, budgetMs: NaN, ratio: NaN, note });
}
for (const [name, ms] of Object.entries(native)) {
  if (['mipmaps_256x2048', 'mipmaps_into_256x2048', 'fftw_mip_bound_256x2048'].includes(name)) continue;
  const budget = { wav_decode_encode_256x2048_f32: 5 }[name];
  if (budget) report(`${name}, native`, ms, budget);
  else rows.push({ name: `${name}, native`, ms, budgetMs: NaN, ratio: NaN, note: 'no budget' });
}

const { synthFigures, synthBudgetUs } = await import('./bench-synth.mjs');
for (const f of await synthFigures()) report(f.name, f.us / 1000, synthBudgetUs / 1000, `${f.us.toFixed(1)} µs`);

// The engine alone, making every mip set itself when it sends them. Most of that is the mip computation, so
// each figure is put beside that alone. The first play's budget is met as the program plays: below.
const { audioFigures, audioThreadFigures, tableIntakeFigures } = await import('./bench-audio.mjs');
for (const f of await audioFigures()) {
  const mipsAlone = (wasmMip * f.frames) / 256;
  const note = `${(f.ms / mipsAlone).toFixed(2)} × its mipmaps alone`;
  rows.push({ name: f.name, ms: f.ms, budgetMs: NaN, ratio: NaN, note });
}
// What the audio thread spends on a table update comes out of one quantum, beside the synthesiser's own budget.
for (const f of await audioThreadFigures()) report(f.name, f.us / 1000, synthBudgetUs / 1000, `${f.us.toFixed(0)} µs`);
for (const f of await tableIntakeFigures()) {
  const parts = `arrival ${f.arrivalUs.toFixed(0)} µs, a checking quantum's extra ${f.sliceUs.toFixed(0)} µs, the first quantum's ${f.firstUs.toFixed(0)} µs`;
  report(
    f.name,
    f.us / 1000,
    synthBudgetUs / 1000,
    `${f.us.toFixed(0)} µs at most per quantum (${parts}); heard at the next quantum, every set checked after ${f.quanta}; ` +
      `the collector's own pause (the engine's, for the buffers transferred in) in ${f.collector.count} of ${f.collector.of} arrivals, ${f.collector.us.toFixed(0)} µs, left out`,
  );
}

// The grid view's and the frame strip's first paint of a 256 × 2048 table, and the 3D view's redraws, in Chromium.
const { viewsFigures } = await import('./bench-views.mjs');
for (const f of await viewsFigures()) report(f.name, f.ms, f.budgetMs, `median of ${f.runs}`);

// Desktop start: launch to window shown under Xvfb. The minimal test page shows its window as soon as it loads, so its
// figure is the host's own share of the start, and the real page may take 0.3 s more. The two are started in turn,
// round after round, so that both meet the same load on a busy machine; the note gives the median of the rounds'
// differences too.
const launchBench = resolve(build, 'host/lumatrope_launch_bench');
if (existsSync(launchBench)) {
  const rounds = 9;
  const [real, minimal] = JSON.parse(
    execFileSync(
      'xvfb-run',
      ['-a', launchBench, String(rounds), resolve(build, 'host/lumatrope'), resolve(build, 'host/lumatrope_test_shows')],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] },
    ),
  );
  const differences = real.runs_ms.map((ms, i) => ms - minimal.runs_ms[i]).sort((a, b) => a - b);
  const share = differences[Math.floor(differences.length / 2)];
  report(
    'desktop launch to window shown (Xvfb)',
    real.median_ms,
    minimal.median_ms + 300,
    `median of ${rounds}; budget: the minimal page + 0.3 s; the page's own share ${share.toFixed(0)} ms`,
  );
  report('desktop launch, minimal page (Xvfb)', minimal.median_ms, NaN, `median of ${rounds}, started in turn with the real page`);
}

// The host's file service through the real web view under Xvfb: the page's times for a 16 MiB table (the read also
// with two more cores kept busy, in turn with the plain one, as a loaded machine would), the GTK
// main loop's longest stall (a 1 ms timer's longest gap) while the page writes 100 MB and reads 75 MiB, and
// the host's peak memory during that read above its size before it.
const transferBench = resolve(build, 'host/lumatrope_transfer_bench');
if (existsSync(transferBench)) {
  const t = JSON.parse(
    execFileSync('xvfb-run', ['-a', transferBench, resolve(build, 'host/lumatrope_test_transfer')], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'inherit'],
    }),
  );
  report('file read of 16 MiB, at the page', t.read16Ms, 150, `median of ${t.runs}`);
  report(
    'file read of 16 MiB, two other cores busy',
    t.read16BusyMs,
    2 * t.read16Ms,
    `median of ${t.runs}, in turn with the read above; budget 2 × it; ${(t.read16BusyMs / t.read16Ms).toFixed(2)} ×`,
  );
  report('file write of 16 MiB, at the page', t.write16Ms, 150, `median of ${t.runs}, 4 MiB pieces`);
  const idle = `longest gap of a 1 ms timer; ${t.idleStallMs.toFixed(1)} ms over 1 s idle`;
  report('main loop stall, writing 100 MB', t.writeStallMs, 50, idle);
  report('main loop stall, reading 75 MiB', t.readStallMs, 50, idle);
  report('main loop stall, a folder chosen with the grants’ lock held elsewhere', t.lockedStallMs, 50, idle);
  const ratio = t.readPeakExtraBytes / t.readBytes;
  rows.push({
    name: 'host memory for one 75 MiB read',
    ms: NaN,
    budgetMs: NaN,
    ratio: ratio / 2,
    note: `${(t.readPeakExtraBytes / 1048576).toFixed(1)} MiB above the size before, ${ratio.toFixed(2)} × the file (budget 2 ×)`,
  });
}

// What the page hands the window's own widgets, under Xvfb: the GTK main loop's longest stall (a 1 ms timer's longest
// gap) while a select of 100,000 options opens its popup and a choice from it comes back (WebKit's hand-over of the
// options takes about 40 ms of it), and while the pointer rests on an element with a 5 MB `title` until its tooltip
// shows, or on one whose 5 MB tooltip comes from an SVG <title>, which the window cuts before GTK lays it out.
const windowBench = resolve(build, 'host/lumatrope_window_bench');
if (existsSync(windowBench)) {
  const t = JSON.parse(
    execFileSync('xvfb-run', ['-a', windowBench, resolve(build, 'host/lumatrope_test_shows')], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'inherit'],
    }),
  );
  report('main loop stall, a select of 100,000 options popped up and chosen from', t.popup.stallMs, 100, 'one run');
  report('main loop stall, the tooltip of a 5 MB title', t.title.stallMs, 100, 'one run; the title is cut in the page');
  report(
    'main loop stall, the tooltip of a 5 MB SVG <title>',
    t.svgTitle.stallMs,
    100,
    `one run; cut at the window; ${(t.svgTitle.peakExtraBytes / 1048576).toFixed(0)} MiB above the size before`,
  );
}

// A 1 MB tooltip from each place in the page the title guard doesn't watch, in the desktop window under Xvfb.
const { tooltipFigures, tooltipBudgetMs } = await import('./bench-tooltips.mjs');
for (const f of tooltipFigures(build)) report(f.name, f.ms, tooltipBudgetMs, f.note);

// The window's main loop while a popup closes, the page floods the log or sends a call of 100 MB.
const { loopFigures } = await import('./bench-host.mjs');
for (const f of loopFigures(build)) report(f.name, f.ms, f.budgetMs, f.note);

// The frame editor in Chromium: a pencil stroke's move, from the event to the document updated and the canvas
// repainted, at the device pixel ratios of a plain and of a high-density screen.
const { editorFigures, editorBudgetMs } = await import('./bench-editor.mjs');
for (const f of await editorFigures(build)) report(f.name, f.ms, editorBudgetMs, f.note);

// Gestures over many selected frames in Chromium: the page's whole work per move, the engine's included, and
// how soon after the last move the new frames are heard (the editor's build above serves them).
const { gestureFigures, followBudgetMs, firstPlayBudgetMs } = await import('./bench-gestures.mjs');
const gestures = await gestureFigures(build, { rebuild: false });
for (const f of gestures.figures) {
  report(f.name, f.ms, f.budgetMs, f.note);
  report(`${f.name}: sound follows`, f.follow, followBudgetMs, `last move to the frames heard (sent after ${f.sent.toFixed(0)} ms)`);
}
// The first note as the program plays it: the workspace's feed has had the table's mip sets made by its workers
// while the page waited for a key, so the note makes the graph and sends them.
const { firstPlay } = gestures;
report(firstPlay.name, firstPlay.ms, firstPlayBudgetMs, `in Chromium, median of ${firstPlay.runs} new engines`);

// The same gestures in the workspace as it opens, every view shown, and the transport scanning the table: in
// Chromium, then in the desktop window under Xvfb.
const { workspaceFigures } = await import('./bench-workspace.mjs');
for (const f of await workspaceFigures(build, { rebuild: false })) report(f.name, f.ms, f.budgetMs, f.note);
const { desktopWorkspaceFigures } = await import('./bench-workspace-desktop.mjs');
for (const f of await desktopWorkspaceFigures(build)) report(f.name, f.ms, f.budgetMs, f.note);

// Image to table: a 2048-pixel-wide picture into 256 frames of 2048, through the image worker, in Chromium.
const { imageFigures, imageBudgetMs } = await import('./bench-image.mjs');
for (const f of await imageFigures(build)) report(f.name, f.ms, imageBudgetMs, f.note);

// The image and morph dialogs in the workspace as a person uses them, in Chromium: the page's longest task while the
// image dialog follows ten slider presses at 16 × 8 × 8 × 4096, and while the morph dialog of six 1,024-frame tables
// at 16 × 16 × 16 settles a change until its preview is painted; then both in the desktop window.
const { dialogFigures, desktopDialogFigures, dialogBudgetMs } = await import('./bench-dialogs.mjs');
for (const f of await dialogFigures(build, { rebuild: false })) report(f.name, f.ms, dialogBudgetMs, f.note);
// The same in the desktop window under Xvfb.
for (const f of await desktopDialogFigures(build)) report(f.name, f.ms, dialogBudgetMs, f.note);

// Export: convert and encode of a 256 × 2048 table for each target, through the built module.
const { exportFigures, exportBudgetMs } = await import('./bench-export.mjs');
for (const f of await exportFigures()) report(f.name, f.ms, exportBudgetMs, 'median of 15');

// The table generator: one live rebuild, as each move of an amount slider makes, through the built module.
const { buildFigures, buildBudgetMs } = await import('./bench-build.mjs');
for (const f of await buildFigures()) report(f.name, f.ms, buildBudgetMs, `WebAssembly, median of ${f.runs}`);

// Sample to wavetable: the Sample dialog's rebuild of 1,024 spectral snapshots, through the built module.
const { sampleFigures, sampleBudgetMs } = await import('./bench-sample.mjs');
for (const f of await sampleFigures()) report(f.name, f.ms, sampleBudgetMs, f.note);

// A large table from an audio-plugin host: from the host's call to the first frame that shows it, in Chromium.
const { hostTableFigures, hostTableBudgetMs } = await import('./bench-host.mjs');
for (const f of await hostTableFigures(build)) report(f.name, f.ms, hostTableBudgetMs, `median of ${f.runs}`);

// A linked folder's scan: the page's longest task while it reads a card holding a 384-frame table, in Chromium.
const { scanFigures, scanBudgetMs, convertAllFigures } = await import('./bench-devices.mjs');
for (const f of await scanFigures(build)) report(f.name, f.ms, scanBudgetMs, f.note);
// Convert all over 20 and 40 files of a linked folder: the time for 40 grows in proportion to that for 20.
for (const f of await convertAllFigures(build)) report(f.name, f.ms, f.budgetMs, f.note);

console.log('benchmark'.padEnd(44), 'time'.padStart(10), 'budget'.padStart(10), 'ratio'.padStart(7), ' note');
for (const r of rows) {
  const fmt = (v) => (Number.isFinite(v) ? `${v.toFixed(2)} ms` : '–');
  console.log(
    r.name.padEnd(44),
    fmt(r.ms).padStart(10),
    fmt(r.budgetMs).padStart(10),
    (Number.isFinite(r.ratio) ? r.ratio.toFixed(2) : '–').padStart(7),
    '',
    r.note,
  );
}
