// The canvas conventions every view follows: backing store, theme colours, wave traces, resize redraws, wheel zoom.
import { themeStore } from './theme.svelte';

/** The parts of a 2D context a trace uses; a recording stand-in satisfies it in tests. */
export type PathSink = Pick<CanvasRenderingContext2D, 'moveTo' | 'lineTo'>;

interface CanvasMeasure {
  /** The canvas on screen, in viewport pixels: zoom and transforms included. */
  box: DOMRect;
  /** The layout size in the canvas's own CSS pixels, fractions kept: what views draw in. */
  w: number;
  h: number;
}

/**
 * One layout length from its on-screen length. Under the plain browser's UI scale (a CSS zoom of the root) the
 * rectangle is zoomed and the layout is not; the zoom the element reports gives the layout with its fractions.
 * `clientWidth` is whole pixels, so it is taken only where the zoomed length strays from it by more than that
 * rounding: a browser that reports no zoom, or a transform.
 */
function layoutLength(onScreen: number, zoom: number, client: number | undefined): number {
  const length = onScreen / zoom;
  return client !== undefined && client > 0 && Math.abs(length - client) >= 1 ? client : length;
}

function measure(canvas: HTMLCanvasElement): CanvasMeasure {
  const box = canvas.getBoundingClientRect();
  const reported = (canvas as { currentCSSZoom?: number }).currentCSSZoom;
  const zoom = typeof reported === 'number' && reported > 0 ? reported : 1;
  return {
    box,
    w: layoutLength(box.width, zoom, canvas.clientWidth),
    h: layoutLength(box.height, zoom, canvas.clientHeight),
  };
}

/**
 * Sizes the backing store to the on-screen size times the device pixel ratio and clears it for a full redraw.
 * Views draw in the layout size; the context's scale (backing ÷ layout) takes them to backing pixels, so a zoomed
 * canvas is drawn at its zoomed size and sharp. Where the ratio already holds the zoom (the desktop shell's web
 * view zoom, a browser's own zoom), the rectangle equals the layout and the scale is the ratio alone.
 */
export function setupCanvas(canvas: HTMLCanvasElement, measured: CanvasMeasure = measure(canvas)): CanvasSetup {
  const setup = sizeCanvas(canvas, measured);
  setup.ctx.clearRect(0, 0, setup.w, setup.h);
  return setup;
}

/**
 * `setupCanvas` without the clear, for a view whose first drawing replaces every pixel anyway: at a pixel ratio
 * of 2 a clear is a pass over millions of pixels.
 */
export function sizeCanvas(canvas: HTMLCanvasElement, measured: CanvasMeasure = measure(canvas)): CanvasSetup {
  const r = (typeof devicePixelRatio === 'number' && devicePixelRatio) || 1;
  const { box, w, h } = measured;
  const bw = Math.max(1, Math.round(box.width * r));
  const bh = Math.max(1, Math.round(box.height * r));
  // Assigning the size clears the canvas and resets the context, so it happens only on a change.
  if (canvas.width !== bw) canvas.width = bw;
  if (canvas.height !== bh) canvas.height = bh;
  const ctx = canvas.getContext('2d')!;
  // The unrounded backing size, so that an unzoomed canvas is scaled by exactly the ratio.
  const scale = (onScreen: number, layout: number) => (layout > 0 && layout !== onScreen ? (onScreen * r) / layout : r);
  ctx.setTransform(scale(box.width, w), 0, 0, scale(box.height, h), 0, 0);
  ctx.globalAlpha = 1;
  return { ctx, w, h };
}

export interface CanvasSetup {
  ctx: CanvasRenderingContext2D;
  w: number;
  h: number;
}

interface FrameDraw {
  draw: (setup: CanvasSetup) => void;
  clear: boolean;
}

// The canvases waiting for the next animation frame, each with its drawing, in the order first asked.
const frameDraws = new Map<HTMLCanvasElement, FrameDraw>();
let frameRequest = 0;

function drawFrame(): void {
  frameRequest = 0;
  const batch = [...frameDraws];
  frameDraws.clear();
  // Every canvas is measured before any is drawn: sizing one backing store invalidates the layout, and a
  // measure after it would lay the page out again, once per canvas of a long list.
  const measured = batch.map(([canvas]) => measure(canvas));
  // A canvas that takes no room (its view hidden) keeps its picture: nobody sees it, and every view redraws from
  // its resize observer once it is shown again.
  batch.forEach(([canvas, { draw, clear }], i) => {
    const { box } = measured[i];
    if (canvas.isConnected && box.width > 0 && box.height > 0) draw((clear ? setupCanvas : sizeCanvas)(canvas, measured[i]));
  });
}

/**
 * Draws the canvas on the next animation frame, set up as `setupCanvas` does (as `sizeCanvas` does, without the
 * clear, when `clear` is false), together with every other canvas asking for that frame; a second request before
 * then replaces the first, and a canvas that takes no room then is not drawn. Answers the cancel function.
 */
export function drawOnNextFrame(
  canvas: HTMLCanvasElement,
  draw: (setup: CanvasSetup) => void,
  { clear = true }: { clear?: boolean } = {},
): () => void {
  const entry = { draw, clear };
  frameDraws.set(canvas, entry);
  frameRequest ||= requestAnimationFrame(drawFrame);
  return () => {
    if (frameDraws.get(canvas) === entry) frameDraws.delete(canvas);
  };
}

/**
 * A pointer's position on a canvas in the layout pixels views draw in: its fraction of the on-screen rectangle
 * times the layout size, so it lands on what is drawn under it at any UI scale.
 */
export function canvasPoint(canvas: HTMLCanvasElement, e: { clientX: number; clientY: number }): { x: number; y: number } {
  const { box, w, h } = measure(canvas);
  return {
    x: box.width > 0 ? ((e.clientX - box.left) / box.width) * w : 0,
    y: box.height > 0 ? ((e.clientY - box.top) / box.height) * h : 0,
  };
}

/** The frame's largest absolute sample, but at least 1: loud frames are fitted, quiet ones not enlarged. */
export function framePeak(frame: ArrayLike<number>): number {
  let peak = 1;
  for (let i = 0; i < frame.length; i++) {
    const a = Math.abs(frame[i]);
    if (a > peak) peak = a;
  }
  return peak;
}

/** A theme token's value; reading the resolved theme makes the calling redraw follow theme changes. */
export function themeColor(name: string): string {
  void themeStore.resolved;
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

/** A "-rgb" token's triple with an alpha, as rgba(r, g, b, a). */
export function themeRgba(name: string, alpha: number): string {
  return `rgba(${themeColor(name)}, ${alpha})`;
}

/** Adds a whole cycle as a polyline of about two points per pixel; the last point repeats the end sample at the right edge. */
export function traceWave(
  ctx: PathSink,
  frame: ArrayLike<number>,
  left: number,
  midY: number,
  width: number,
  scale: number,
  moveFirst = true,
): void {
  const n = frame.length;
  // A cell narrower than its margins leaves no room or less (a 16-wide grid in a thumbnail): its ends are all
  // that can show, where two points a pixel would otherwise become every sample.
  const step = width >= 0.5 ? Math.max(1, Math.floor(n / (2 * width))) : n;
  for (let k = 0; k <= n; k += step) {
    const x = left + (k / n) * width;
    const y = midY - frame[Math.min(k, n - 1)] * scale;
    if (k === 0 && moveFirst) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
}

/**
 * Adds the part [x0, x1] of the cycle (fractions of it). Index n wraps to sample 0 so the cycle closes on its
 * start, and a last line to index hi always reaches the right edge; the ends may lie a sample outside, so callers clip.
 */
export function traceWaveZoomed(
  ctx: PathSink,
  frame: ArrayLike<number>,
  x0: number,
  x1: number,
  left: number,
  midY: number,
  width: number,
  scale: number,
): void {
  const n = frame.length;
  const lo = Math.floor(x0 * n);
  const hi = Math.ceil(x1 * n);
  const step = Math.max(1, Math.floor((hi - lo) / (2 * width)));
  // Computed in place rather than as a point per sample: a stroke redraws this every frame, and the garbage adds up.
  const px = width / (n * (x1 - x0));
  const offset = left - x0 * n * px;
  const value = (k: number) => midY - frame[((k % n) + n) % n] * scale;
  ctx.moveTo(offset + lo * px, value(lo));
  for (let k = lo + step; k <= hi; k += step) ctx.lineTo(offset + k * px, value(k));
  ctx.lineTo(offset + hi * px, value(hi));
}

// Exists only while redraws are deferred; a Set keeps each redraw once, in the order first added.
let pending: Set<() => void> | null = null;

export function deferRedraws(): void {
  pending ??= new Set();
}

export function flushRedraws(): void {
  const held = pending;
  pending = null;
  held?.forEach((redraw) => redraw());
}

/** Redraws on every size change of the element, batched while redraws are deferred; answers the stop function. */
export function observeResize(element: Element, redraw: () => void): () => void {
  const observer = new ResizeObserver(() => {
    if (pending) pending.add(redraw);
    else redraw();
  });
  observer.observe(element);
  return () => {
    observer.disconnect();
    pending?.delete(redraw);
  };
}

/** The wheel law: a pinch arrives as a wheel with Ctrl and zooms faster than a scroll. */
export function wheelZoomFactor(e: Pick<WheelEvent, 'deltaY' | 'ctrlKey'>): number {
  const k = e.ctrlKey ? 0.01 : 0.0015;
  return Math.exp(-e.deltaY * k);
}

/**
 * Listens for wheel zoom on a view. Not passive, so the page's own scroll and pinch zoom can be stopped for every
 * wheel the view handles; onzoom answers false for a wheel it leaves alone.
 */
export function listenWheelZoom(element: HTMLElement, onzoom: (factor: number, e: WheelEvent) => boolean | void): () => void {
  const handler = (e: WheelEvent): void => {
    if (onzoom(wheelZoomFactor(e), e) !== false) e.preventDefault();
  };
  element.addEventListener('wheel', handler, { passive: false });
  return () => element.removeEventListener('wheel', handler);
}
