// Test page: the grid view driven by props a test sets and the frame strip over the page's own table, with
// handles for the browser tests and the benchmark to set them up and read back what happened.
import { flushSync, mount } from 'svelte';
import Views from './Views.svelte';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { transitions } from '../../src/lib/document/transitions.svelte';
import { dspReady } from '../../src/lib/dsp/dsp';
import { initLogging } from '../../src/lib/platform/logging';
import { applyTheme, themeStore } from '../../src/lib/shell/theme.svelte';
import { camera3D, resetViewport3D, setLevelColors, viewport3D } from '../../src/lib/views/camera3D.svelte';
import { views, type GridSetup, type View3DSetup } from './viewsState.svelte';

applyTheme();

/** Frame i of count: a sine whose level and harmonic content change with i, so neighbours tell apart. */
function frame(i: number, count: number, n: number): Float32Array {
  const t = count > 1 ? i / (count - 1) : 0;
  return Float32Array.from({ length: n }, (_, k) => {
    const p = (2 * Math.PI * k) / n;
    return (0.3 + 0.6 * t) * (Math.sin(p) + t * 0.5 * Math.sin(3 * p));
  });
}

const frames = (count: number, n = 256) => Array.from({ length: count }, (_, i) => frame(i, count, n));

// Each animation-frame callback's time, summed: the drawing the views do, without the idle wait for a frame.
let drawMs = 0;
const nativeFrame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb) =>
  nativeFrame((t) => {
    const start = performance.now();
    try {
      cb(t);
    } finally {
      drawMs += performance.now() - start;
    }
  });

const nextFrame = () => new Promise<void>((ok) => nativeFrame(() => setTimeout(ok, 0)));

Object.assign(window, {
  __views: {
    /** A one-row table of count frames with the given keyframes, in the page's document. */
    load(count: number, keyed: number[] = [], n = 256) {
      tableDoc.load(
        'Test',
        frames(count, n),
        Array.from({ length: count }, (_, i) => keyed.includes(i)),
        1,
        1,
      );
    },
    grid(setup: Partial<GridSetup> & { count?: number; n?: number }) {
      const { count, n, ...rest } = setup;
      views.grid = { ...views.grid, ...rest, ...(count !== undefined ? { frames: frames(count, n) } : {}) };
      views.show = views.show === 'strip' ? 'both' : views.show === 'none' ? 'grid' : views.show;
    },
    /** The 3D view with the given props; count frames of n samples replace its table. */
    view3d(setup: Partial<View3DSetup> & { count?: number; n?: number }) {
      const { count, n, ...rest } = setup;
      views.view3d = { ...views.view3d, ...rest, ...(count !== undefined ? { frames: frames(count, n) } : {}) };
      views.show = '3d';
    },
    camera: (set?: { yaw: number; pitch: number }) => {
      if (set) Object.assign(camera3D, set);
      return { yaw: camera3D.yaw, pitch: camera3D.pitch, ...viewport3D };
    },
    resetViewport: () => resetViewport3D(),
    levelColors: (on: boolean) => setLevelColors(on),
    /**
     * One redraw of the 3D view over count frames of n samples, shaped by cols and layers: the main thread's time
     * of the animation frame that redraws after the camera moves, the view already shown.
     */
    async redraw3D(count: number, n: number, cols: number | undefined, layers: number, pitch = 0.55): Promise<number> {
      if (
        views.show !== '3d' ||
        views.view3d.frames.length !== count ||
        views.view3d.cols !== cols ||
        views.view3d.layers !== layers
      ) {
        views.view3d = {
          ...views.view3d,
          frames: frames(count, n),
          cols,
          layers,
          selected: 3,
          multi: [],
          playhead: null,
          navigator: true,
          height: 520,
        };
        views.show = '3d';
        flushSync();
        for (let k = 0; k < 3; k++) await nextFrame();
      }
      camera3D.pitch = pitch;
      await nextFrame();
      drawMs = 0;
      camera3D.yaw += 0.01;
      flushSync();
      await nextFrame();
      return drawMs;
    },
    show(what: typeof views.show) {
      views.show = what;
    },
    calls: () => views.calls.splice(0),
    table: () => ({
      selected: tableDoc.selected,
      selection: [...tableDoc.selection].sort((a, b) => a - b),
      keys: tableDoc.keys.flatMap((k, i) => (k ? [i] : [])),
      undo: tableDoc.capture().undo.length,
      first: Array.from(tableDoc.frames[0].slice(0, 4)),
      frames: tableDoc.frames.map((f) => f[Math.floor(f.length / 4)]),
    }),
    spans: () => transitions.spans.map((s) => ({ a: s.a, b: s.b, state: s.state, ...s.transition })),
    drawFrame: (i: number) =>
      tableDoc.setFrame(
        i,
        frame(0, 1, tableDoc.frameSize).map((v) => -v),
      ),
    toggleKey: (i: number) => tableDoc.toggleKey(i),
    select: (i: number) => tableDoc.select(i),
    theme: (id: string) => themeStore.set(id),
    /**
     * The first paint of a view of count frames of n samples: the main thread's time from the table's arrival to
     * the last of the pictures the view draws when it first appears (mount, layout, drawing), idle waits left out.
     */
    async firstPaint(what: 'grid' | 'strip', count: number, n: number, cols = 16): Promise<number> {
      views.show = 'none';
      flushSync();
      await nextFrame();
      const list = frames(count, n);
      drawMs = 0;
      const start = performance.now();
      if (what === 'strip') tableDoc.load('Bench', list, undefined, 1, 1);
      else views.grid = { ...views.grid, frames: list, cols, rows: Math.ceil(count / cols), selected: 0, keys: [], multi: [] };
      views.show = what;
      flushSync();
      document.body.getBoundingClientRect();
      const built = performance.now() - start;
      // The grid draws on the next frame; thumbnails once the intersection observer has seen them, a frame later.
      for (let k = 0; k < 4; k++) await nextFrame();
      return built + drawMs;
    },
    /** How many thumbnails have been drawn: their backing store no longer has a canvas's default width. */
    drawnThumbnails: () => [...document.querySelectorAll<HTMLCanvasElement>('canvas.thumb')].filter((c) => c.width !== 300).length,
  },
});

await initLogging();
await dspReady();
mount(Views, { target: document.getElementById('app')! });
document.body.dataset.ready = 'true';
