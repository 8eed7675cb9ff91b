// A picture read as a depth map: each line of pixels one frame, dark low and light high, with optional sweeps of
// contrast, brightness or smoothing across a grid or volume.
import { clamp01 } from '../platform/clamp';
import { bandlimitFrame } from '../dsp/dsp';
import { axisShape, enumerateAxisCells, roleStepCount, type AxisPosition, type AxisRole, type AxisSpec, type Dims } from './axes';
import type { ImageOrientation } from './imageWorkerMessages';
import { runSteps, type BuildSteps } from './latestRebuild';
import { loopFade } from './loopFade';

export { loopFade };

/** How the ends of a line are made to loop: as they are, blended together, or the line read forward then back. */
export type ImageLoopMode = 'none' | 'fade' | 'mirror';

export interface ImageSettings {
  dims: Dims;
  /** X, Y and Z; the first `dims` are active. */
  axes: AxisSpec[];
  /** How far the contrast, brightness and smoothing axes swing from one end to the other, 0–1. */
  sweepAmount: number;
  frameSize: number;
  orientation: ImageOrientation;
  invert: boolean;
  /** Lines from the top of the picture down instead of bottom up. */
  flip: boolean;
  /** Around mid-grey, 0.25–4. */
  contrast: number;
  /** Added, −0.5–0.5. */
  brightness: number;
  /** Exponent of the brightness curve, 0.3–3. */
  gamma: number;
  /** Harmonics removed, 0–1. */
  smooth: number;
  seamless: ImageLoopMode;
  normalize: boolean;
}

/** Fresh settings for one dialog (or one image source of a morph) at the document's frame size. */
export function defaultImageSettings(frameSize: number): ImageSettings {
  return {
    dims: 1,
    axes: [
      { role: 'image', count: 64 },
      { role: 'contrast', count: 8 },
      { role: 'brightness', count: 4 },
    ],
    sweepAmount: 0.6,
    frameSize,
    orientation: 'rows',
    invert: false,
    flip: false,
    contrast: 1,
    brightness: 0,
    gamma: 1,
    smooth: 0.35,
    seamless: 'fade',
    normalize: true,
  };
}

export const imageRoles: readonly AxisRole[] = Object.freeze([
  { id: 'image', label: 'Image', hint: 'Lines of the picture. Several Image axes share them, row by row.' },
  { id: 'contrast', label: 'Contrast', hint: 'Contrast rises along the axis' },
  { id: 'brightness', label: 'Brightness', hint: 'The image brightens along the axis' },
  { id: 'smooth', label: 'Smoothing', hint: 'Smoothing increases along the axis: crisp to soft' },
]);

const roleIds = imageRoles.map((r) => r.id);

/** The most frames one import may make. */
export const maxImageFrames = 1024;

export const stillReadingMessage = 'The image is still being read.';
export const tooManyFramesMessage = (n: number): string => `That makes ${n} frames; use fewer steps (at most ${maxImageFrames}).`;
export const unsupportedImageMessage = 'This image format isn’t supported. Try PNG, JPEG or WebP.';

/** A luma map: `lines` rows of `width` values in 0..1, row-major. */
export interface LumaMap {
  data: Float32Array;
  lines: number;
  width: number;
}

export interface ImageFrames {
  frames: Float32Array[];
  rows: number;
  layers: number;
}

/** One luma value in 0..1 as a sample in −1..1: inverted, bent by gamma, then contrast around mid-grey and brightness. */
export function mapLuma(v: number, settings: ImageSettings, contrast: number, brightness: number): number {
  let x = settings.invert ? 1 - v : v;
  x = x ** settings.gamma;
  x = (x - 0.5) * contrast + 0.5 + brightness;
  return clamp01(x) * 2 - 1;
}

/** Pixels per line: a frame's worth, or half of one when the line is read forward then back. */
export function imageLineWidth(settings: Pick<ImageSettings, 'frameSize' | 'seamless'>): number {
  return settings.seamless === 'mirror' ? Math.ceil(settings.frameSize / 2) : settings.frameSize;
}

/** How many lines of the picture the layout takes: the product of the active Image axes' counts. */
export function imageLineCount(settings: Pick<ImageSettings, 'dims' | 'axes'>): number {
  return roleStepCount(settings.dims, settings.axes, 'image');
}

/** How many frames the layout makes. */
export function imageFrameCount(settings: Pick<ImageSettings, 'dims' | 'axes'>): number {
  const { cols, rows, layers } = axisShape(settings.dims, settings.axes);
  return cols * rows * layers;
}

/** One line of luma values (`imageLineWidth` of them) as a new frame of `frameSize` samples. */
export function lineToFrame(
  line: ArrayLike<number>,
  settings: ImageSettings,
  contrast: number,
  brightness: number,
  smoothing: number,
): Float32Array {
  const n = settings.frameSize;
  const mirror = settings.seamless === 'mirror';
  const half = Math.ceil(n / 2);
  let frame: Float32Array = new Float32Array(n);
  // mapLuma, unrolled: this loop runs for every sample of every frame, and a gamma of 1 needs no power.
  const { invert, gamma } = settings;
  const offset = 0.5 + brightness - 0.5 * contrast;
  for (let s = 0; s < n; s++) {
    // Mirror: the line forward, then backward, so the frame ends where it began.
    let x = line[mirror && s >= half ? n - 1 - s : s];
    if (invert) x = 1 - x;
    if (gamma !== 1) x = x ** gamma;
    x = x * contrast + offset;
    frame[s] = (x < 0 ? 0 : x > 1 ? 1 : x) * 2 - 1;
  }
  if (settings.seamless === 'fade') loopFade(frame);
  if (smoothing > 0) {
    // smoothing 0.35 keeps about a tenth of the harmonics; 1 keeps 2 at 2048 samples.
    frame = bandlimitFrame(frame, Math.max(2, Math.round((n / 2) * 2 ** (-9 * smoothing))));
  }
  if (settings.normalize) normalizeFrame(frame);
  return frame;
}

/** Mean removed and the largest deviation scaled to 1, in place; a frame flatter than 0.001 becomes silence. */
function normalizeFrame(frame: Float32Array): void {
  let sum = 0;
  for (const v of frame) sum += v;
  const mean = sum / frame.length;
  let peak = 0;
  for (const v of frame) peak = Math.max(peak, Math.abs(v - mean));
  if (peak > 0.001) {
    for (let i = 0; i < frame.length; i++) frame[i] = (frame[i] - mean) / peak;
  } else {
    frame.fill(0);
  }
}

/** From −sweep at one end of a role's axes to +sweep at the other; nothing for a role of one step. */
const sweep = (at: AxisPosition, amount: number): number => (at.n > 1 ? (2 * at.p - 1) * amount : 0);

/**
 * The frames of the layout from a luma map of `imageLineCount` lines of `imageLineWidth` values. Unflipped, the
 * first frame is the map's last line: the picture's bottom row, or its right-most column when turned.
 */
export function imageToFrames(map: Float32Array, settings: ImageSettings): ImageFrames {
  return runSteps(imageFrameSteps(map, settings));
}

/** `imageToFrames` a frame at a step, so that a thousand large frames need not hold the page in one task. */
export function* imageFrameSteps(map: Float32Array, settings: ImageSettings): BuildSteps<ImageFrames> {
  const w = imageLineWidth(settings);
  const lines = imageLineCount(settings);
  if (map.length < lines * w) throw new Error(stillReadingMessage);
  const { rows, layers } = axisShape(settings.dims, settings.axes);
  const count = imageFrameCount(settings);
  if (count > maxImageFrames) throw new Error(tooManyFramesMessage(count));
  const cells = enumerateAxisCells(settings.dims, settings.axes, roleIds);
  const frames: Float32Array[] = [];
  for (const cell of cells) {
    const a = cell.image.i;
    const line = settings.flip ? a : lines - 1 - a;
    const contrast = settings.contrast * 2 ** (2 * sweep(cell.contrast, settings.sweepAmount));
    const brightness = settings.brightness + 0.6 * sweep(cell.brightness, settings.sweepAmount);
    const smoothing = clamp01(settings.smooth + 0.5 * sweep(cell.smooth, settings.sweepAmount));
    frames.push(lineToFrame(map.subarray(line * w, (line + 1) * w), settings, contrast, brightness, smoothing));
    yield;
  }
  return { frames, rows, layers };
}

/** The dialog's result: nothing yet, an error to show, or the frames. */
export type ImageResult = null | { error: string } | ImageFrames;

/**
 * The result of the settings over the kept map. A layout over the frame limit is refused before any map is
 * asked for (such a map could be tens of thousands of lines), so it never waits on one; a map of other lines or
 * width than the settings need is a request still under way.
 */
export function imageResult(kept: LumaMap | null, settings: ImageSettings): ImageResult {
  return runSteps(imageResultSteps(kept, settings));
}

/** `imageResult` a frame at a step. */
export function* imageResultSteps(kept: LumaMap | null, settings: ImageSettings): BuildSteps<ImageResult> {
  const count = imageFrameCount(settings);
  if (count > maxImageFrames) return { error: tooManyFramesMessage(count) };
  if (!kept || kept.lines !== imageLineCount(settings) || kept.width !== imageLineWidth(settings)) return null;
  try {
    return yield* imageFrameSteps(kept.data, settings);
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

/** The shape of a result as the dialog names it: "4 × 3 × 2", "64 × 8" or "64 frames". */
export function imageSizeText(result: ImageFrames): string {
  const cols = result.frames.length / (result.rows * result.layers);
  if (result.layers > 1) return `${cols} × ${result.rows} × ${result.layers}`;
  if (result.rows > 1) return `${cols} × ${result.rows}`;
  return `${result.frames.length} frames`;
}

export const depthMapWidth = 256;

/**
 * The depth-map preview as RGBA pixels, `depthMapWidth` wide and one row per map line, in map order: the base
 * contrast and brightness only, no flip and no sweeps.
 */
export function depthMapPixels(map: LumaMap, settings: ImageSettings): Uint8ClampedArray<ArrayBuffer> {
  const pixels = new Uint8ClampedArray(depthMapWidth * map.lines * 4);
  for (let t = 0; t < map.lines; t++) {
    for (let x = 0; x < depthMapWidth; x++) {
      const v = mapLuma(
        map.data[t * map.width + Math.floor((x / depthMapWidth) * map.width)],
        settings,
        settings.contrast,
        settings.brightness,
      );
      const grey = Math.round(((v + 1) / 2) * 255);
      const p = (t * depthMapWidth + x) * 4;
      pixels[p] = pixels[p + 1] = pixels[p + 2] = grey;
      pixels[p + 3] = 255;
    }
  }
  return pixels;
}
