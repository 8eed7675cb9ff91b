// The generator's live result and what "Create table" commits: the count check, the classic morph or the build,
// the device's frame size, the cell that holds the seed, and the words that report it.
import type { ApplyOptions } from '../document/tableDoc';
import type { Frame } from '../document/keyFill';
import { flattenFrames, resampleTable, splitFrames } from '../dsp/dsp';
import type { ShapedProfile } from './buildDevice';
import { buildTable, type BuildSettings } from './buildTable';
import { classicTable } from './classicTable';

export const frameCountMessage = 'Tables can hold 1–1024 frames.';

export const maxBuildFrames = 1024;

export type BuildResult = { error: string } | { error?: undefined; frames: Frame[]; rows: number; layers: number; keys?: boolean[] };

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The frame count the settings ask for; an empty field counts as nothing. */
export function requestedCount(settings: BuildSettings): number {
  const n = (v: number) => Number(v ?? 0);
  return n(settings.cols) * (settings.dims >= 2 ? n(settings.rows) : 1) * (settings.dims === 3 ? n(settings.layers) : 1);
}

/** The result of the settings; never throws, an error is carried as its text. */
export function liveResult(settings: BuildSettings, classic: boolean, selected: Frame | undefined, frameSize: number): BuildResult {
  const count = requestedCount(settings);
  // A fractional size can only come from a typed field, and no table has a fraction of a frame.
  if (!Number.isInteger(count) || count < 1 || count > maxBuildFrames) return { error: frameCountMessage };
  try {
    if (classic) {
      const table = classicTable(frameSize, Math.max(5, settings.cols));
      return { frames: table.frames, rows: 1, layers: 1, keys: table.keys };
    }
    return buildTable({ ...settings }, selected, frameSize);
  } catch (error) {
    return { error: messageOf(error) };
  }
}

export interface BuildCommit {
  frames: Frame[];
  options: ApplyOptions;
  /** The "tableBuilt" payload. */
  signal: { frames: number; rows: number; layers: number; classic: boolean; device: string };
  message: string;
}

/** Lower middle on even counts: the cell a centred sweep starts from. */
const middle = (k: number): number => Math.floor((k - 1) / 2);

/**
 * What Create commits for a result: resampled to the device's own frame size when the device can't read the
 * frames' length, the seed's cell selected, every flag clear but the classic morph's keys.
 */
export function buildCommit(
  result: Exclude<BuildResult, { error: string }>,
  settings: BuildSettings,
  classic: boolean,
  device: ShapedProfile | undefined,
): BuildCommit {
  const rows = result.rows || 1;
  const layers = result.layers || 1;
  let frames = result.frames;
  let frameSize: number | undefined;
  const length = frames[0].length;
  if (device && !device.frameSizes.includes(length)) {
    frameSize = device.defaultFrameSize;
    frames = splitFrames(resampleTable(flattenFrames(frames), length, frameSize), frameSize);
  }
  const count = frames.length;
  const cols = count / rows / layers;
  const h = settings.centered && !classic ? middle : () => 0;
  const selected = (h(layers) * rows + h(rows)) * cols + h(cols);
  const keys = result.keys ?? new Array<boolean>(count).fill(false);
  const options: ApplyOptions = { rows, layers, keys, selected };
  if (frameSize !== undefined) options.frameSize = frameSize;
  const message =
    layers > 1 ? `Built ${cols} × ${rows} × ${layers} volume` : rows > 1 ? `Built ${cols} × ${rows} grid` : `Built ${count} frames`;
  return {
    frames,
    options,
    signal: { frames: count, rows, layers, classic, device: device?.id ?? 'none' },
    message,
  };
}
