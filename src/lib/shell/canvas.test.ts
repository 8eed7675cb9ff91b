// Canvas utilities: peak, backing store at a device pixel ratio of 2, trace decimation, batched redraws, wheel law.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  deferRedraws,
  drawOnNextFrame,
  flushRedraws,
  framePeak,
  observeResize,
  canvasPoint,
  setupCanvas,
  traceWave,
  traceWaveZoomed,
  listenWheelZoom,
  wheelZoomFactor,
  type PathSink,
} from './canvas';

afterEach(() => vi.unstubAllGlobals());

/** Records the path a trace adds, as [op, x, y]. */
function recorder(): PathSink & { points: ['M' | 'L', number, number][] } {
  const points: ['M' | 'L', number, number][] = [];
  return {
    points,
    moveTo: (x, y) => void points.push(['M', x, y]),
    lineTo: (x, y) => void points.push(['L', x, y]),
  };
}

/** A ramp, so each point's sample index can be read back from its height. */
const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i / n);

describe('framePeak', () => {
  it.each([
    ['quiet frames are not enlarged', [0.3, -0.2, 0.1], 1],
    ['a frame reaching −1.8', [0.5, -1.8, 1.2], 1.8],
    ['silence', [0, 0], 1],
    ['an empty frame', [], 1],
  ])('%s', (_name, samples, expected) => {
    expect(framePeak(Float32Array.from(samples))).toBeCloseTo(expected, 6);
  });
});

describe('setupCanvas', () => {
  /** A canvas `width` × `height` on screen; `layout` adds what a browser reports of its own size and zoom. */
  function fakeCanvas(
    width: number,
    height: number,
    layout: { clientWidth?: number; clientHeight?: number; currentCSSZoom?: number; left?: number; top?: number } = {},
  ) {
    const calls: string[] = [];
    const ctx = {
      globalAlpha: 0.3,
      setTransform: (...m: number[]) => calls.push(`transform ${m.join(' ')}`),
      clearRect: (...r: number[]) => calls.push(`clear ${r.join(' ')}`),
    };
    let backingWidth = 300;
    let assigned = 0;
    const canvas = {
      height: 150,
      get width() {
        return backingWidth;
      },
      set width(v: number) {
        assigned++;
        backingWidth = v;
      },
      clientWidth: layout.clientWidth,
      clientHeight: layout.clientHeight,
      currentCSSZoom: layout.currentCSSZoom,
      getBoundingClientRect: () => ({ width, height, left: layout.left ?? 0, top: layout.top ?? 0 }),
      getContext: () => ctx,
    };
    return { canvas: canvas as unknown as HTMLCanvasElement, ctx, calls, assigned: () => assigned };
  }

  it('at a ratio of 2 sizes a 100.5 px box to 201 backing pixels and keeps the fractional layout size', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const f = fakeCanvas(100.5, 40.25);
    const { w, h } = setupCanvas(f.canvas);
    expect([w, h, f.canvas.width, f.canvas.height]).toEqual([100.5, 40.25, 201, 81]);
    expect(f.ctx.globalAlpha).toBe(1);
    expect(f.calls).toEqual(['transform 2 0 0 2 0 0', 'clear 0 0 100.5 40.25']);
  });

  it('keeps the backing store on a second call at the same size and only clears', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const f = fakeCanvas(100.5, 40);
    setupCanvas(f.canvas);
    const before = f.assigned();
    f.calls.length = 0;
    setupCanvas(f.canvas);
    expect(f.assigned()).toBe(before);
    expect(f.calls).toEqual(['transform 2 0 0 2 0 0', 'clear 0 0 100.5 40']);
  });

  // A 200 × 100 layout box under the plain browser's UI scale of 1.5 is 300 × 150 on screen.
  it.each([
    ['the zoom the canvas reports', { currentCSSZoom: 1.5, clientWidth: 200, clientHeight: 100 }],
    ['its client size, where no zoom is reported', { clientWidth: 200, clientHeight: 100 }],
  ])('under a UI scale of 1.5 draws in the layout size found from %s, sharp at the zoomed size', (_name, layout) => {
    vi.stubGlobal('devicePixelRatio', 2);
    const f = fakeCanvas(300, 150, layout);
    const { w, h } = setupCanvas(f.canvas);
    expect([w, h, f.canvas.width, f.canvas.height]).toEqual([200, 100, 600, 300]);
    expect(f.calls).toEqual(['transform 3 0 0 3 0 0', 'clear 0 0 200 100']);
  });

  it.each([
    [
      'at scale 1 the client size’s rounding leaves the fractions',
      100.5,
      40.25,
      2,
      { clientWidth: 101, clientHeight: 40 },
      [100.5, 40.25],
      2,
    ],
    // The desktop shell zooms the web view: the ratio grows and the rectangle stays the layout size.
    [
      'a ratio that holds the zoom is not scaled again',
      200,
      100,
      3,
      { clientWidth: 200, clientHeight: 100, currentCSSZoom: 1 },
      [200, 100],
      3,
    ],
  ])('%s', (_name, width, height, ratio, layout, size, scale) => {
    vi.stubGlobal('devicePixelRatio', ratio);
    const f = fakeCanvas(width, height, layout);
    const { w, h } = setupCanvas(f.canvas);
    expect([w, h]).toEqual(size);
    expect(f.calls[0]).toBe(`transform ${scale} 0 0 ${scale} 0 0`);
  });

  it.each([
    ['an empty box keeps one backing pixel', 0, 2, 1],
    ['no ratio reported counts as 1', 50.4, undefined, 50],
  ])('%s', (_name, width, ratio, expected) => {
    vi.stubGlobal('devicePixelRatio', ratio);
    const f = fakeCanvas(width, 10);
    setupCanvas(f.canvas);
    expect(f.canvas.width).toBe(expected);
  });
});

describe('canvasPoint', () => {
  const canvas = (width: number, height: number, zoom: number) =>
    ({
      clientWidth: Math.round(width / zoom),
      clientHeight: Math.round(height / zoom),
      currentCSSZoom: zoom,
      getBoundingClientRect: () => ({ left: 30, top: 15, width, height }),
    }) as unknown as HTMLCanvasElement;

  it.each([
    ['at scale 1 the offset in the rectangle', 200, 100, 1, { clientX: 80, clientY: 40 }, { x: 50, y: 25 }],
    ['under a UI scale of 1.5 the same fraction of the layout size', 300, 150, 1.5, { clientX: 105, clientY: 52.5 }, { x: 50, y: 25 }],
    ['the far corner at the layout size', 300, 150, 1.5, { clientX: 330, clientY: 165 }, { x: 200, y: 100 }],
  ])('maps %s', (_name, width, height, zoom, pointer, expected) => {
    expect(canvasPoint(canvas(width, height, zoom), pointer)).toEqual(expected);
  });
});

describe('traceWave', () => {
  it.each([
    ['2048 samples over 256 px: every 4th', 2048, 256, 4],
    ['2048 samples over 1024 px: every sample', 2048, 1024, 1],
    ['2048 samples over 3000 px: every sample', 2048, 3000, 1],
    ['2048 samples over 300 px: every 3rd', 2048, 300, 3],
    ['2048 samples over no room: the two ends', 2048, 0, 2048],
    ['2048 samples over less than no room: the two ends', 2048, -0.5, 2048],
  ])('%s', (_name, n, width, step) => {
    const ctx = recorder();
    traceWave(ctx, ramp(n), 10, 50, width, 100);
    const indices = ctx.points.map(([, , y]) => Math.round(((50 - y) / 100) * n));
    const expected: number[] = [];
    for (let k = 0; k <= n; k += step) expected.push(Math.min(k, n - 1));
    expect(indices).toEqual(expected);
    expect(ctx.points[0][0]).toBe('M');
    expect(ctx.points.slice(1).every(([op]) => op === 'L')).toBe(true);
  });

  it('when the step divides n, ends at the right edge repeating the last sample', () => {
    const ctx = recorder();
    const frame = ramp(8);
    traceWave(ctx, frame, 10, 0, 4, 1);
    expect(ctx.points.at(-1)).toEqual(['L', 14, -frame[7]]);
  });

  it('continues a path with a line when moveFirst is false', () => {
    const ctx = recorder();
    traceWave(ctx, ramp(4), 0, 0, 100, 1, false);
    expect(ctx.points.map(([op]) => op).join('')).toBe('LLLLL');
  });
});

describe('traceWaveZoomed', () => {
  it('over the last quarter of the cycle closes on sample 0 at the right edge', () => {
    const ctx = recorder();
    const frame = Float32Array.from({ length: 16 }, (_, i) => i + 1);
    traceWaveZoomed(ctx, frame, 0.75, 1, 0, 0, 400, 1);
    const last = ctx.points.at(-1)!;
    expect(last[1]).toBeCloseTo(400, 9);
    expect(-last[2]).toBe(frame[0]);
    expect(ctx.points[0]).toEqual(['M', 0, -frame[12]]);
  });

  it('decimates to two points per pixel and still reaches the right edge', () => {
    const ctx = recorder();
    const n = 4096;
    traceWaveZoomed(ctx, ramp(n), 0.1, 0.6, 20, 0, 100, 1);
    // lo = 409, hi = 2458: step floor(2049 / 200) = 10, points 409, 419, … 2449, then hi.
    expect(ctx.points).toHaveLength(206);
    const xs = ctx.points.map(([, x]) => x);
    expect(xs[0]).toBeCloseTo(20 + ((409 / n - 0.1) / 0.5) * 100, 9);
    expect(xs.at(-1)).toBeCloseTo(20 + ((2458 / n - 0.1) / 0.5) * 100, 9);
    expect(xs.at(-1)!).toBeGreaterThanOrEqual(120);
  });
});

describe('batched redraws', () => {
  // A stand-in observer whose size changes the test fires by hand.
  class FakeObserver {
    static all: FakeObserver[] = [];
    disconnected = false;
    constructor(readonly callback: () => void) {
      FakeObserver.all.push(this);
    }
    observe(): void {}
    disconnect(): void {
      this.disconnected = true;
    }
    resize(): void {
      if (!this.disconnected) this.callback();
    }
  }

  function setup(count: number) {
    FakeObserver.all = [];
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const calls: number[] = [];
    const stops = Array.from({ length: count }, (_, i) => observeResize({} as Element, () => calls.push(i)));
    return { calls, stops, observers: FakeObserver.all };
  }

  it('redraws at once while not deferred', () => {
    const { calls, observers } = setup(1);
    observers[0].resize();
    observers[0].resize();
    expect(calls).toEqual([0, 0]);
  });

  it('a view resized three times while deferred redraws once, at the flush, in the order first added', () => {
    const { calls, observers } = setup(2);
    deferRedraws();
    observers[1].resize();
    observers[0].resize();
    observers[1].resize();
    observers[1].resize();
    expect(calls).toEqual([]);
    flushRedraws();
    expect(calls).toEqual([1, 0]);
    observers[0].resize();
    expect(calls).toEqual([1, 0, 0]);
  });

  it('a view stopped before the flush is not redrawn', () => {
    const { calls, stops, observers } = setup(2);
    deferRedraws();
    observers[0].resize();
    observers[1].resize();
    stops[0]();
    flushRedraws();
    expect(calls).toEqual([1]);
    expect(observers[0].disconnected).toBe(true);
  });
});

describe('drawOnNextFrame', () => {
  /** A canvas whose measuring and sizing go into one shared log, as `name measure` and `name size`. */
  function loggedCanvas(name: string, log: string[], box = { width: 50, height: 20 }): HTMLCanvasElement {
    let width = 300;
    return {
      isConnected: true,
      height: 150,
      get width() {
        return width;
      },
      set width(v: number) {
        log.push(`${name} size`);
        width = v;
      },
      getBoundingClientRect: () => {
        log.push(`${name} measure`);
        return { ...box, left: 0, top: 0 };
      },
      getContext: () => ({ setTransform() {}, clearRect: () => log.push(`${name} clear`) }),
    } as unknown as HTMLCanvasElement;
  }

  function withFrames() {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('devicePixelRatio', 1);
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    return { frames, run: () => frames.splice(0).forEach((cb) => cb(0)) };
  }

  it('measures every waiting canvas before sizing any, in one animation frame', () => {
    const { frames, run } = withFrames();
    const log: string[] = [];
    const [a, b, c] = ['a', 'b', 'c'].map((n) => loggedCanvas(n, log));
    for (const [canvas, name] of [
      [a, 'a'],
      [b, 'b'],
      [c, 'c'],
    ] as const)
      drawOnNextFrame(canvas, ({ w }) => log.push(`${name} draw ${w}`));
    expect(frames).toHaveLength(1);
    run();
    expect(log).toEqual([
      'a measure',
      'b measure',
      'c measure',
      'a size',
      'a clear',
      'a draw 50',
      'b size',
      'b clear',
      'b draw 50',
      'c size',
      'c clear',
      'c draw 50',
    ]);
  });

  it('leaves the clear out for a drawing that replaces every pixel', () => {
    const { run } = withFrames();
    const log: string[] = [];
    const [a, b] = ['a', 'b'].map((n) => loggedCanvas(n, log));
    drawOnNextFrame(a, () => log.push('a draw'), { clear: false });
    drawOnNextFrame(b, () => log.push('b draw'));
    run();
    expect(log).toEqual(['a measure', 'b measure', 'a size', 'a draw', 'b size', 'b clear', 'b draw']);
  });

  it('draws a canvas asked twice once, with the later drawing, and not at all once cancelled', () => {
    const { run } = withFrames();
    const log: string[] = [];
    const [a, b] = ['a', 'b'].map((n) => loggedCanvas(n, log));
    drawOnNextFrame(a, () => log.push('a first'));
    drawOnNextFrame(a, () => log.push('a second'));
    const cancel = drawOnNextFrame(b, () => log.push('b'));
    cancel();
    run();
    expect(log.filter((l) => !/measure|size|clear/.test(l))).toEqual(['a second']);
    drawOnNextFrame(b, () => log.push('b later'));
    run();
    expect(log.at(-1)).toBe('b later');
  });

  it.each([
    ['no width', { width: 0, height: 20 }],
    ['no height', { width: 50, height: 0 }],
  ])('leaves a canvas of %s alone, and draws the others', (_, box) => {
    const { run } = withFrames();
    const log: string[] = [];
    const hidden = loggedCanvas('hidden', log, box);
    const shown = loggedCanvas('shown', log);
    drawOnNextFrame(hidden, () => log.push('hidden draw'));
    drawOnNextFrame(shown, () => log.push('shown draw'));
    run();
    expect(log).toEqual(['hidden measure', 'shown measure', 'shown size', 'shown clear', 'shown draw']);
  });
});

describe('wheelZoomFactor', () => {
  it.each([
    ['a scroll', 100, false, Math.exp(-0.15)],
    ['a pinch (Ctrl)', 100, true, Math.exp(-1)],
    ['scrolling back', -40, false, Math.exp(0.06)],
  ])('%s', (_name, deltaY, ctrlKey, expected) => {
    expect(wheelZoomFactor({ deltaY, ctrlKey })).toBeCloseTo(expected, 12);
  });
});

describe('listenWheelZoom', () => {
  it('listens not passive, stops the page’s own scrolling for handled wheels only, and stops listening', () => {
    const added: [string, (e: WheelEvent) => void, AddEventListenerOptions][] = [];
    const removed: unknown[] = [];
    const element = {
      addEventListener: (type: string, fn: (e: WheelEvent) => void, options: AddEventListenerOptions) =>
        added.push([type, fn, options]),
      removeEventListener: (_type: string, fn: unknown) => removed.push(fn),
    } as unknown as HTMLElement;
    const factors: number[] = [];
    const stop = listenWheelZoom(element, (factor, e) => {
      factors.push(factor);
      return e.deltaY !== 0;
    });
    const [type, handler, options] = added[0];
    expect([type, options.passive]).toEqual(['wheel', false]);
    const wheel = (deltaY: number, ctrlKey: boolean) => {
      const e = { deltaY, ctrlKey, preventDefault: vi.fn() };
      handler(e as unknown as WheelEvent);
      return e.preventDefault.mock.calls.length;
    };
    expect(wheel(100, true)).toBe(1);
    expect(wheel(0, false)).toBe(0);
    expect(factors[0]).toBeCloseTo(Math.exp(-1), 12);
    stop();
    expect(removed).toEqual([handler]);
  });
});
