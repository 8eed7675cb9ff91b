// One full redraw of the 3D table view: the heat map near straight above or below, the ridges farthest first,
// each filled in the panel colour so nearer ones hide farther ones, the playhead and the labels. It answers the
// ridges it drew, nearest last, for picking.
import { clamp } from '../platform/clamp';
import { setupCanvas, themeColor, type CanvasSetup, type PathSink } from '../shell/canvas';
import { axisColors } from '../shell/theme.svelte';
import { affineThrough, heatMapImage, type HeatColours } from './heatMap3D';
import type { PickedRidge } from './pickRidge';
import { simplifyLine } from './simplifyLine';
import { fitProjection, ridgePoints, type Projection, type ViewTransform } from './projection3D';
import {
  bucketColour,
  chooseRidges,
  heatWeight,
  labelStride,
  levelBucketCount,
  levelBuckets,
  nearness,
  playheadCell,
  ridgeOpacity,
  showsHeatMap,
  type Playhead,
  type Rgb,
} from './ridges3D';
import { columnSpan, frameDepth, layerOffset, modelSpace, rowDepth, type ModelSpace, type View3DShape } from './view3DShape';

export interface View3DScene {
  frames: readonly ArrayLike<number>[];
  /** `tablePeak` of the frames, worked out when they change rather than on every draw of a drag. */
  peak: number;
  shape: View3DShape;
  selected: number;
  multi: ReadonlySet<number>;
  playhead: Playhead | null;
  levelColors: boolean;
  /** The camera, and the viewport for the workspace's view (scale 1 and no pan elsewhere). */
  view: ViewTransform;
}

interface Palette {
  panel: string;
  accent: string;
  accent2: string;
  faint: string;
  mono: string;
  font: string;
  trace: Rgb;
  accentRgb: Rgb;
  heat: HeatColours;
}

/** A "r, g, b" token as numbers. */
function triple(name: string): Rgb {
  const parts = themeColor(name)
    .split(',')
    .map((p) => Number(p.trim()));
  return [parts[0] || 0, parts[1] || 0, parts[2] || 0];
}

const rgba = (c: Rgb, a: number) => `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${a})`;

function palette(): Palette {
  const trace = triple('--trace-rgb');
  return {
    panel: themeColor('--panel'),
    accent: themeColor('--accent'),
    accent2: themeColor('--accent-2'),
    faint: themeColor('--text-faint'),
    mono: themeColor('--mono'),
    font: themeColor('--font'),
    trace,
    accentRgb: triple('--accent-rgb'),
    heat: { zero: triple('--heat-zero'), trace, positive: triple('--heat-pos'), negative: triple('--heat-neg') },
  };
}

// Every ridge is traced into the context's own path, never a Path2D: a line added to a Path2D costs over twice
// what one added to the context's path does, and a redraw adds tens of thousands of them.
//
// A ridge is drawn through the fewest of its points that keep it within a fifth of a device pixel of every one:
// a software rasteriser's cost follows a path's points, most of all a fill's, and a smooth ridge needs a third of
// them or fewer. Picking keeps every point.

/** A fifth of a device pixel, in the context's own units. */
function drawTolerance(ctx: CanvasRenderingContext2D): number {
  const scale = typeof ctx.getTransform === 'function' ? Math.abs(ctx.getTransform().a) : 1;
  return 0.2 / (scale > 0 ? scale : 1);
}

/** Adds the ridge's points to the context's path as one open line. */
function traceRidge(ctx: PathSink, points: Float32Array): void {
  ctx.moveTo(points[0], points[1]);
  for (let k = 2; k < points.length; k += 2) ctx.lineTo(points[k], points[k + 1]);
}

/**
 * Adds the ridge closed down (or up, from below) to its base at height b: the shape that hides what lies behind it.
 * Its open line is stroked from a trace of its own, since the stroke must not run along the base.
 */
function addBase(
  ctx: CanvasRenderingContext2D,
  points: Float32Array,
  proj: Projection,
  x0: number,
  x1: number,
  b: number,
  z: number,
): void {
  traceRidge(ctx, points);
  const end = proj.project(x1, b, z);
  ctx.lineTo(end[0], end[1]);
  const start = proj.project(x0, b, z);
  ctx.lineTo(start[0], start[1]);
  ctx.closePath();
}

/** Fills the context's path. */
function fillPath(ctx: CanvasRenderingContext2D, colour: string, alpha: number): void {
  ctx.globalAlpha = alpha;
  ctx.fillStyle = colour;
  ctx.fill();
}

/** Strokes the context's path. */
function strokePath(ctx: CanvasRenderingContext2D, colour: string, width: number, alpha: number): void {
  ctx.globalAlpha = alpha;
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.stroke();
}

/** Strokes one ridge as a path of its own. */
function strokeRidge(ctx: CanvasRenderingContext2D, points: Float32Array, colour: string, width: number, alpha: number): void {
  ctx.beginPath();
  traceRidge(ctx, points);
  strokePath(ctx, colour, width, alpha);
}

/** Twelve paths, one per level bucket, each stroked once in its colour at the given alpha. */
function strokeByLevel(
  ctx: CanvasRenderingContext2D,
  points: Float32Array,
  frame: ArrayLike<number>,
  peak: number,
  p: Palette,
  alpha: number,
  opacity: number,
): void {
  const m = points.length / 2;
  const buckets = levelBuckets(frame, m, peak);
  ctx.lineWidth = 1;
  ctx.globalAlpha = opacity;
  for (let j = 0; j < levelBucketCount; j++) {
    let any = false;
    ctx.beginPath();
    for (let k = 0; k < m - 1; k++) {
      if (buckets[k] !== j) continue;
      any = true;
      ctx.moveTo(points[2 * k], points[2 * k + 1]);
      ctx.lineTo(points[2 * k + 2], points[2 * k + 3]);
    }
    if (!any) continue;
    ctx.strokeStyle = rgba(bucketColour(j, p.trace, p.heat.positive, p.heat.negative), alpha);
    ctx.stroke();
  }
}

// Reused between draws: a new canvas per draw would be garbage on every frame of a drag.
let heatCanvas: HTMLCanvasElement | undefined;

function drawHeatMap(
  ctx: CanvasRenderingContext2D,
  proj: Projection,
  scene: View3DScene,
  model: ModelSpace,
  peak: number,
  p: Palette,
  weight: number,
): void {
  const img = heatMapImage(scene.frames, scene.shape, peak, scene.levelColors, p.heat);
  if (img.width === 0 || img.height === 0) return;
  heatCanvas ??= document.createElement('canvas');
  if (heatCanvas.width !== img.width) heatCanvas.width = img.width;
  if (heatCanvas.height !== img.height) heatCanvas.height = img.height;
  heatCanvas.getContext('2d')!.putImageData(new ImageData(img.data as Uint8ClampedArray<ArrayBuffer>, img.width, img.height), 0, 0);
  const O = model.depth;
  const [a, b, c, d, e, f] = affineThrough(
    img.width,
    img.height,
    proj.project(-1, 0, O / 2),
    proj.project(1, 0, O / 2),
    proj.project(-1, 0, -O / 2),
  );
  ctx.save();
  ctx.transform(a, b, c, d, e, f);
  ctx.imageSmoothingEnabled = true;
  ctx.globalAlpha = weight;
  ctx.drawImage(heatCanvas, 0, 0);
  ctx.restore();
}

function label(ctx: CanvasRenderingContext2D, proj: Projection, text: string, x: number, y: number, z: number, colour: string): void {
  const at = proj.project(x, y, z);
  ctx.fillStyle = colour;
  ctx.fillText(text, at[0], at[1]);
}

export function drawView3D(canvas: HTMLCanvasElement, scene: View3DScene, setup: CanvasSetup = setupCanvas(canvas)): PickedRidge[] {
  const { ctx, w, h } = setup;
  const picks: PickedRidge[] = [];
  if (scene.frames.length === 0) return picks;
  const p = palette();
  const model = modelSpace(scene.shape);
  const proj = fitProjection(model.box, w, h, scene.view);
  const peak = scene.peak;
  const cube = scene.shape.mode === 'cube';
  const weight = heatWeight(scene.view.pitch);
  if (showsHeatMap(weight, cube)) drawHeatMap(ctx, proj, scene, model, peak, p, weight);
  const opacity = ridgeOpacity(weight, cube);
  ctx.lineJoin = 'round';
  if (scene.shape.mode === 'ridges') drawRidges(ctx, proj, scene, model, peak, p, opacity, picks);
  else drawCells(ctx, proj, scene, model, peak, p, opacity, picks);
  ctx.globalAlpha = 1;
  return picks;
}

function drawRidges(
  ctx: CanvasRenderingContext2D,
  proj: Projection,
  scene: View3DScene,
  model: ModelSpace,
  peak: number,
  p: Palette,
  opacity: number,
  picks: PickedRidge[],
): void {
  const { frames, selected, multi, levelColors } = scene;
  const n = frames.length;
  const E = model.amplitude;
  const O = model.depth;
  const b = scene.view.pitch >= 0 ? -1.05 * E : 1.05 * E;
  const chosen = chooseRidges(n, selected).map((i) => {
    const z = frameDepth(i, n, O);
    return { i, z, depth: proj.project(0, 0, z)[2] };
  });
  chosen.sort((a, c) => c.depth - a.depth);
  const far = chosen[0].depth;
  const near = chosen[chosen.length - 1].depth;
  const tolerance = drawTolerance(ctx);
  for (const { i, z, depth } of chosen) {
    const points = ridgePoints(proj, frames[i], z, peak, E);
    picks.push({ index: i, points });
    const line = simplifyLine(points, tolerance);
    ctx.beginPath();
    addBase(ctx, line, proj, -1, 1, b, z);
    fillPath(ctx, p.panel, 0.95 * opacity);
    const g = nearness(depth, far, near);
    if (i !== selected && levelColors) strokeByLevel(ctx, points, frames[i], peak, p, 0.35 + 0.6 * g, opacity);
    else if (i === selected) strokeRidge(ctx, line, p.accent, 2, opacity);
    else if (multi.has(i)) strokeRidge(ctx, line, rgba(p.accentRgb, 0.7), 1.5, opacity);
    else strokeRidge(ctx, line, rgba(p.trace, 0.25 + 0.55 * g), 1, opacity);
  }
  if (scene.playhead && n > 1) {
    const f = scene.playhead.x * (n - 1);
    const i = clamp(Math.round(f), 0, n - 1);
    const points = ridgePoints(proj, frames[i], (f / (n - 1) - 0.5) * O, peak, E);
    strokeRidge(ctx, simplifyLine(points, tolerance), p.accent2, 1.5, opacity);
  }
  ctx.globalAlpha = 1;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = `10px ${p.mono}`;
  const number = (i: number) => label(ctx, proj, String(i + 1), -1.1, b, frameDepth(i, n, O), i === selected ? p.accent : p.faint);
  number(0);
  if (n > 1) number(n - 1);
  if (selected > 0 && selected < n - 1) number(selected);
  ctx.font = `bold 11px ${p.font}`;
  label(ctx, proj, 'X', -1.1, b, frameDepth(n - 1, n, O) + 0.12 * O, axisColors.x);
}

function drawCells(
  ctx: CanvasRenderingContext2D,
  proj: Projection,
  scene: View3DScene,
  model: ModelSpace,
  peak: number,
  p: Palette,
  opacity: number,
  picks: PickedRidge[],
): void {
  const { frames, shape, selected, multi, levelColors } = scene;
  const { cols: C, rows: R, layers: L, layerSize } = shape;
  const cube = shape.mode === 'cube';
  const E = model.amplitude;
  const O = model.depth;
  const above = scene.view.pitch >= 0;
  const steps = Math.max(24, Math.floor((cube ? 360 : 480) / C));
  const hasCurrent = selected >= 0 && selected < frames.length;
  const currentLayer = hasCurrent ? Math.floor(selected / layerSize) : -1;
  const currentRow = hasCurrent ? Math.floor((selected % layerSize) / C) : -1;
  const currentCol = hasCurrent ? selected % C : -1;
  const playCell = playheadCell(scene.playhead, shape);

  const lines: { l: number; r: number; offset: number; z: number; depth: number }[] = [];
  for (let l = 0; l < L; l++)
    for (let r = 0; r < R; r++) {
      const offset = layerOffset(l, L);
      const z = rowDepth(r, R, O);
      lines.push({ l, r, offset, z, depth: proj.project(0, offset, z)[2] });
    }
  lines.sort((a, c) => c.depth - a.depth);
  const far = lines[0].depth;
  const near = lines[lines.length - 1].depth;
  const spans = Array.from({ length: C }, (_, c) => columnSpan(c, C));
  const tolerance = drawTolerance(ctx);
  // The cells of one line share its plane and never overlap there, so the line is filled as one shape and its
  // plain cells stroked as one path: the picture of a fill and stroke per cell, with far fewer canvas calls.
  for (const { l, r, offset, z, depth } of lines) {
    const b = above ? offset - 1.05 * E : offset + 1.05 * E;
    const g = nearness(depth, far, near);
    const rowBoost = l === currentLayer && r === currentRow ? 0.2 : 0;
    const cells: (PickedRidge & { line: Float32Array })[] = [];
    ctx.beginPath();
    for (let c = 0; c < C; c++) {
      const i = l * layerSize + r * C + c;
      const [x0, x1] = spans[c];
      const points = ridgePoints(proj, frames[i], z, peak, E, { x0, x1, steps, offset });
      picks.push({ index: i, points });
      const cell = { index: i, points, line: simplifyLine(points, tolerance) };
      cells.push(cell);
      addBase(ctx, cell.line, proj, x0, x1, b, z);
    }
    fillPath(ctx, p.panel, 0.95 * opacity);
    const plain = cells.filter(({ index: i }) => i !== selected && i !== playCell && !multi.has(i));
    if (levelColors)
      for (const { index, points } of plain) strokeByLevel(ctx, points, frames[index], peak, p, 0.35 + 0.6 * g, opacity);
    else {
      ctx.beginPath();
      for (const { line } of plain) traceRidge(ctx, line);
      strokePath(ctx, rgba(p.trace, 0.22 + 0.5 * g + rowBoost), 1, opacity);
    }
    for (const { index: i, line } of cells) {
      if (i === selected) strokeRidge(ctx, line, p.accent, 2, opacity);
      else if (i === playCell) strokeRidge(ctx, line, p.accent2, 1.5, opacity);
      else if (multi.has(i)) strokeRidge(ctx, line, rgba(p.accentRgb, 0.7), 1.5, opacity);
    }
  }

  ctx.globalAlpha = 1;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = `10px ${p.mono}`;
  const low = layerOffset(0, L);
  const high = layerOffset(L - 1, L);
  const lb = above ? low - 1.05 * E : high + 1.05 * E;
  const zf = rowDepth(R - 1, R, O) - 0.08 * O;
  const colStride = labelStride(C);
  for (let c = 0; c < C; c++) {
    if (c % colStride !== 0 && c !== currentCol) continue;
    label(ctx, proj, String(c + 1), (spans[c][0] + spans[c][1]) / 2, lb, zf, c === currentCol ? p.accent : p.faint);
  }
  const rowStride = labelStride(R);
  for (let r = 0; r < R; r++) {
    if (r % rowStride !== 0 && r !== currentRow) continue;
    label(ctx, proj, String(r + 1), -1.16, lb, rowDepth(r, R, O), r === currentRow ? p.accent : p.faint);
  }
  if (cube)
    for (let l = 0; l < L; l++) label(ctx, proj, String(l + 1), 1.08, layerOffset(l, L), zf, l === currentLayer ? p.accent : p.faint);
  ctx.font = `bold 11px ${p.font}`;
  label(ctx, proj, 'X', 1.08, lb, zf, axisColors.x);
  label(ctx, proj, 'Y', -1.16, lb, rowDepth(R - 1, R, O) - 0.17 * O, axisColors.y);
  if (cube) label(ctx, proj, 'Z', 1.08, high + 2.2 * E, zf, axisColors.z);
}
