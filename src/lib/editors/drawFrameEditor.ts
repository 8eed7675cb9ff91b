// One full redraw of the frame editor: grid, neighbour ghosts, the selected frame, the region, the limits and the
// curve handles, in theme colours, through the zoom window.
import { bounds } from '../document/bounds.svelte';
import { limitCurves } from '../document/confine';
import { curveTool } from '../document/curveTool.svelte';
import { smoothHandles, type Region } from '../document/handleCurves';
import type { Frame } from '../document/tableDoc';
import { clamp } from '../platform/clamp';
import { sizeCanvas, themeColor, themeRgba, traceWaveZoomed, type CanvasSetup } from '../shell/canvas';
import type { CanvasLayer } from '../shell/canvasLayer';
import { frameGeometry, peakOf, plotMargin, positionPx, valuePx, type FrameGeometry } from './frameGeometry';
import type { FrameGestures } from './frameGestures';
import { zoomWindow } from './zoomWindow.svelte';

/** Limit and envelope curves are drawn as this many segments over the visible part. */
const curveSegments = 240;

export interface FrameView {
  frames: readonly Frame[];
  selected: number;
}

/** The grid's step: quarters of the cycle, divided by 4 until at least three lines show (down to 1/4096). */
export function gridStep(span: number): number {
  let u = 0.25;
  while (span / u < 3 && u > 1 / 4096) u /= 4;
  return u;
}

export function drawFrameEditor(
  canvas: HTMLCanvasElement,
  view: FrameView,
  gestures: FrameGestures,
  background: CanvasLayer,
  // The background layer's copy replaces every pixel, so the canvas is not cleared first.
  setup: CanvasSetup = sizeCanvas(canvas),
): void {
  const { ctx, w, h } = setup;
  const current = view.frames[view.selected] as Frame | undefined;
  const g = frameGeometry(w, h, peakOf(current), zoomWindow);
  gestures.setSize(w, h);
  const left = plotMargin;
  const right = plotMargin + g.W;
  const mid = h / 2;

  // The grid and the ghosts stay put while a stroke changes the selected frame, and the ghosts are the dearest
  // part of a redraw at a pixel ratio of 2, so they come from a layer painted again only when they change.
  const prev = view.frames[view.selected - 1] as Frame | undefined;
  const next = view.frames[view.selected + 1] as Frame | undefined;
  const line = themeColor('--line');
  const lineStrong = themeColor('--line-strong');
  const ghost = themeColor('--ghost-rgb');
  background.drawInto(ctx, [w, h, g.A, g.x0, g.x1, line, lineStrong, ghost, prev, next], (layer) =>
    drawBackground(layer, g, { line, lineStrong, ghost }, prev, next),
  );

  ctx.save();
  ctx.beginPath();
  ctx.rect(7, 0, g.W + 14, h);
  ctx.clip();

  if (current) {
    ctx.beginPath();
    traceWaveZoomed(ctx, current, g.x0, g.x1, left, mid, g.W, g.A);
    ctx.lineTo(right, mid);
    ctx.lineTo(left, mid);
    ctx.closePath();
    ctx.fillStyle = themeColor('--wave-fill');
    ctx.fill();

    ctx.beginPath();
    traceWaveZoomed(ctx, current, g.x0, g.x1, left, mid, g.W, g.A);
    ctx.strokeStyle = themeColor('--accent');
    ctx.lineWidth = 2;
    ctx.lineJoin = 'round';
    ctx.stroke();

    drawOverlays(ctx, g, gestures);
  }
  ctx.restore();
}

/** The grid, the zero line and the neighbours' ghosts: everything under the selected frame. */
function drawBackground(
  ctx: CanvasRenderingContext2D,
  g: FrameGeometry,
  colours: { line: string; lineStrong: string; ghost: string },
  prev: Frame | undefined,
  next: Frame | undefined,
): void {
  const left = plotMargin;
  const right = plotMargin + g.W;
  const top = plotMargin;
  const bottom = g.h - plotMargin;
  const mid = g.h / 2;

  ctx.lineWidth = 1;
  ctx.strokeStyle = colours.line;
  ctx.beginPath();
  for (const v of [-1, -0.5, 0.5, 1]) {
    const y = valuePx(g, v);
    ctx.moveTo(left, y);
    ctx.lineTo(right, y);
  }
  const u = gridStep(g.x1 - g.x0);
  for (let x = Math.ceil(g.x0 / u) * u; x <= g.x1 + 1e-9; x += u) {
    const px = positionPx(g, x);
    ctx.moveTo(px, top);
    ctx.lineTo(px, bottom);
  }
  ctx.stroke();

  ctx.strokeStyle = colours.lineStrong;
  ctx.beginPath();
  ctx.moveTo(left, mid);
  ctx.lineTo(right, mid);
  ctx.stroke();

  ctx.save();
  ctx.beginPath();
  ctx.rect(7, 0, g.W + 14, g.h);
  ctx.clip();
  const ghosts: [Frame | undefined, number][] = [
    [prev, 0.18],
    [next, 0.1],
  ];
  for (const [frame, alpha] of ghosts) {
    if (!frame) continue;
    ctx.beginPath();
    traceWaveZoomed(ctx, frame, g.x0, g.x1, left, mid, g.W, g.A);
    ctx.lineWidth = 1;
    ctx.strokeStyle = `rgba(${colours.ghost}, ${alpha})`;
    ctx.stroke();
  }
  ctx.restore();
}

function drawOverlays(ctx: CanvasRenderingContext2D, g: FrameGeometry, gestures: FrameGestures): void {
  const top = plotMargin;
  const bottom = g.h - plotMargin;
  const left = plotMargin;
  const right = plotMargin + g.W;
  const regionGesture = gestures.gesture?.kind === 'region';
  const region: Region | null = regionGesture ? gestures.liveRegion : bounds.region;
  if (region) {
    const a = Math.min(region.a, region.b);
    const b = Math.max(region.a, region.b);
    const pa = clamp(positionPx(g, a), left, right);
    const pb = clamp(positionPx(g, b), left, right);
    ctx.fillStyle = themeRgba('--shade-rgb', 0.6);
    ctx.fillRect(left, top, pa - left, bottom - top);
    ctx.fillRect(pb, top, right - pb, bottom - top);
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = themeColor('--accent-2');
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (const x of [positionPx(g, a), positionPx(g, b)]) {
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
    }
    ctx.stroke();
    ctx.setLineDash([]);
  }
  if (regionGesture) return;

  const bg = themeColor('--bg');
  if (bounds.limitOn) {
    const { hi, lo } = limitCurves();
    const colour = themeRgba('--danger-rgb', 0.7);
    ctx.setLineDash([6, 4]);
    ctx.lineWidth = 1.25;
    ctx.strokeStyle = colour;
    for (const f of [hi, lo]) strokeCurve(ctx, g, f, g.x0, g.x1, 1);
    ctx.setLineDash([]);
    ctx.fillStyle = bg;
    for (const h of [...bounds.upper, ...bounds.lower]) {
      const x = positionPx(g, h.x) - 5;
      const y = valuePx(g, h.v) - 5;
      ctx.fillRect(x, y, 10, 10);
      ctx.strokeRect(x, y, 10, 10);
    }
  }

  const points = gestures.curveHandlePoints();
  if (points.length === 0) return;
  const curveRegion = bounds.region;
  if (curveTool.mode === 'envelope') {
    const e = smoothHandles(curveTool.handles, curveRegion, 1);
    const from = Math.max(curveRegion ? curveRegion.a : 0, g.x0);
    const to = Math.min(curveRegion ? curveRegion.b : 1, g.x1);
    ctx.setLineDash([5, 4]);
    ctx.lineWidth = 1;
    ctx.strokeStyle = themeRgba('--accent-2-rgb', 0.55);
    if (to > from) for (const sign of [1, -1]) strokeCurve(ctx, g, e, from, to, sign);
    ctx.setLineDash([]);
  }
  ctx.fillStyle = bg;
  ctx.strokeStyle = themeColor('--accent-2');
  ctx.lineWidth = 1.5;
  for (const p of points) {
    ctx.beginPath();
    ctx.arc(positionPx(g, p.x), valuePx(g, p.v), 5, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
  }
}

/** f over [from, to] as 241 points, times sign. */
function strokeCurve(
  ctx: CanvasRenderingContext2D,
  g: FrameGeometry,
  f: (x: number) => number,
  from: number,
  to: number,
  sign: number,
): void {
  ctx.beginPath();
  for (let s = 0; s <= curveSegments; s++) {
    const x = from + ((to - from) * s) / curveSegments;
    const px = positionPx(g, x);
    const py = valuePx(g, sign * f(x));
    if (s === 0) ctx.moveTo(px, py);
    else ctx.lineTo(px, py);
  }
  ctx.stroke();
}
