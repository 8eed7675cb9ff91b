// What the export dialog offers and says: its target list, the remembered choice, the summary and the warnings.
import { flattenFrames, resampleTable } from '../dsp/dsp';
import { goesAboveFullScale } from '../document/fullScale';
import type { TableShape } from '../document/tableShape';
import { convertForDevice, targetFrameCount } from './deviceConversion';
import { deviceProfiles, type DeviceProfile } from './deviceProfiles';
import { readStoredJson, writeStored, type StoredItems } from '../platform/storage';

/** One entry of the export dialog's target list: the program's own form, a device, or a WAV for other tools. */
export interface ExportTarget {
  id: string;
  label: string;
  blurb: string;
  /** The group heading shown above this entry. */
  heading?: string;
  generic?: 'lumatrope' | 'other';
  profile?: DeviceProfile;
}

/** "WAV · 2048-sample frames, up to 256": the file kind, the frame size and the frame counts a target takes. */
export function profileBlurb(p: DeviceProfile): string {
  const kind = p.format === 'wt' ? '.wt' : p.format === 'z-files' ? `${p.zFiles?.count ?? 0} WAV files` : 'WAV';
  const sizes = p.bitsBySize
    ? Object.keys(p.bitsBySize)
        .map(Number)
        .sort((a, b) => b - a)
        .join(' or ')
    : String(p.defaultFrameSize);
  let counts = '';
  if (p.frameCounts) counts = `, ${p.format === 'z-files' ? 'each ' : ''}exactly ${p.frameCounts.join(' or ')}`;
  else if (p.maxFrames !== undefined) counts = `, up to ${p.maxFrames}`;
  return `${kind} · ${sizes}-sample frames${counts}`;
}

/** The dialog's targets in order: the own form, the software targets, the hardware targets, other tools. */
export function exportTargets(profiles: readonly DeviceProfile[] = deviceProfiles): ExportTarget[] {
  const entries = (kind: DeviceProfile['kind'], heading: string): ExportTarget[] =>
    profiles
      .filter((p) => p.kind === kind)
      .map((p, i) => ({ id: p.id, label: p.name, blurb: profileBlurb(p), profile: p, ...(i === 0 ? { heading } : {}) }));
  return [
    {
      id: 'lumatrope',
      label: 'Lumatrope & Veldrin',
      blurb: 'Keeps the grid or volume shape (wt3d); other synths read it as one row',
      generic: 'lumatrope',
    },
    ...entries('software', 'Synths'),
    ...entries('hardware', 'Hardware'),
    {
      id: 'other',
      label: 'Other tools',
      blurb: 'A WAV with the frame size and format you choose',
      heading: 'Anything else',
      generic: 'other',
    },
  ];
}

export const exportStorageKey = 'lumatrope.export';

/** The remembered target and, per target, a linked folder's id or "ask". */
export interface ExportChoice {
  target: string;
  location: Record<string, string>;
}

/** The stored choice when it names a target of the list; otherwise the own form with no places. */
export function readExportChoice(storage: StoredItems | undefined, targets: readonly ExportTarget[]): ExportChoice {
  const parsed = readStoredJson(exportStorageKey, storage);
  if (typeof parsed === 'object' && parsed !== null) {
    const { target, location } = parsed as Record<string, unknown>;
    if (typeof target === 'string' && targets.some((t) => t.id === target)) {
      const places: Record<string, string> = {};
      if (typeof location === 'object' && location !== null) {
        for (const [id, place] of Object.entries(location)) if (typeof place === 'string') places[id] = place;
      }
      return { target, location: places };
    }
  }
  return { target: 'lumatrope', location: {} };
}

/** A full or blocked storage forgets the choice; the export itself is not affected. */
export function writeExportChoice(storage: StoredItems | undefined, choice: ExportChoice): void {
  writeStored(exportStorageKey, JSON.stringify(choice), storage);
}

/** The stored place when it is "ask" or one of the target's folders; else its first folder; else "ask". */
export function locationInForce(stored: string | undefined, folderIds: readonly string[]): string {
  if (stored === 'ask' || (stored !== undefined && folderIds.includes(stored))) return stored;
  return folderIds[0] ?? 'ask';
}

export interface TableShapeInfo {
  frameCount: number;
  cols: number;
  rows: number;
  layers: number;
  /** Whether any sample lies above full scale (|x| > 1). */
  aboveFullScale?: boolean;
  /** What the target receives, when it isn't the table as it is: see `receivedByTarget`. */
  received?: ReceivedFrames;
}

/** Whether the frames a target's file is written from go above full scale, and the frame size they were resampled to. */
export interface ReceivedFrames {
  aboveFullScale: boolean;
  /** Set when the frames were resampled to another frame size than the table's. */
  resampledTo?: number;
}

export const clipWarning = 'This table goes above full scale: this format clips it at ±1.';

/** The warning for a table within full scale whose resampled frames aren't: resampling overshoots at steep edges. */
export const resampledClipWarning = (frameSize: number): string =>
  `Resampled to ${frameSize}-sample frames, this table goes above full scale: this format clips it at ±1.`;

/**
 * What the target's file is written from, as the export makes it: a device's converted frames, or for the own
 * form and other tools the table at the chosen frame size. A table that peaks at exactly 1 can go above it here.
 */
export function receivedByTarget(
  target: ExportTarget,
  frames: readonly Float32Array[],
  frameSizeChoice: number,
  shape: TableShape,
): ReceivedFrames {
  const size = frames[0]?.length ?? 0;
  if (target.profile) {
    const converted = convertForDevice(frames, target.profile, shape);
    return {
      aboveFullScale: goesAboveFullScale(converted.frames),
      ...(converted.size !== size ? { resampledTo: converted.size } : {}),
    };
  }
  if (frameSizeChoice === size) return { aboveFullScale: goesAboveFullScale(frames) };
  const resampled = resampleTable(flattenFrames(frames), size, frameSizeChoice);
  return { aboveFullScale: goesAboveFullScale([resampled]), resampledTo: frameSizeChoice };
}

/** Whether the target's file is a WAV whose writer clamps to ±1: Surge's ".wt" keeps floats, the SWN scales each frame. */
const clipsAtFullScale = (target: ExportTarget) =>
  target.profile === undefined || (target.profile.format !== 'wt' && !target.profile.normalizeEach);

const isGrid = (t: TableShapeInfo) => t.rows > 1 || t.layers > 1;

/** "4 × 4 × 4 volume", "8 × 8 grid", or undefined for a single row. */
export function shapeLabel(t: TableShapeInfo): string | undefined {
  if (t.layers > 1) return `${t.cols} × ${t.rows} × ${t.layers} volume`;
  if (t.rows > 1) return `${t.cols} × ${t.rows} grid`;
  return undefined;
}

/** "300 frames → 256", "64 frames × 2048 samples · 8 × 8 grid". */
export function exportSummary(target: ExportTarget, table: TableShapeInfo, frameSizeChoice: number, wt3d: boolean): string {
  let text = `${table.frameCount} frames`;
  if (target.profile) {
    const t = targetFrameCount(table.frameCount, target.profile);
    if (t !== table.frameCount) text += ` → ${t}`;
  } else {
    text += ` × ${frameSizeChoice} samples`;
  }
  const label = shapeLabel(table);
  if (wt3d && label) text += ` · ${label}`;
  return text;
}

/** What the target will do to the table that the user may not expect, in the order the dialog lists it. */
export function exportWarnings(target: ExportTarget, table: TableShapeInfo, includeShape: boolean): string[] {
  const warnings = shapeWarnings(target, table, includeShape);
  const received = table.received ?? { aboveFullScale: table.aboveFullScale === true };
  if (received.aboveFullScale && clipsAtFullScale(target)) {
    const size = table.aboveFullScale ? undefined : received.resampledTo;
    warnings.push(size === undefined ? clipWarning : resampledClipWarning(size));
  }
  return warnings;
}

function shapeWarnings(target: ExportTarget, table: TableShapeInfo, includeShape: boolean): string[] {
  const label = shapeLabel(table);
  const p = target.profile;
  if (!p) {
    if (target.generic === 'lumatrope' && label && !includeShape) {
      return [`Without wt3d the ${label} opens as one row of frames, in Lumatrope and Veldrin too.`];
    }
    return [];
  }
  const warnings: string[] = [];
  const n = table.frameCount;
  const t = targetFrameCount(n, p);
  if (p.format === 'z-files' && p.zFiles) {
    warnings.push(`Writes ${p.zFiles.name(0)}–${p.zFiles.name(p.zFiles.count - 1)} as a set, replacing files with those names.`);
  }
  if (p.shape) {
    const s = p.shape;
    const same = table.cols === s.cols && table.rows === s.rows && table.layers === s.layers;
    if (!same && n > 1) {
      const shape = `${s.cols} × ${s.rows}${s.layers > 1 ? ` × ${s.layers}` : ''}`;
      const kind = s.layers > 1 ? 'volume' : 'grid';
      const a = /^(8|11|18)(\D|$)/.test(shape) ? 'an' : 'a';
      if (t === n) {
        warnings.push(
          `${p.name} reads ${a} ${shape} ${kind}; this table’s ${n} frames fill it in order, ${s.layers > 1 ? 'layer by layer, ' : ''}row by row.`,
        );
      } else {
        warnings.push(
          `${p.name} reads ${a} ${shape} ${kind}; this table (${label ?? `${n} frames in a row`}) is resampled to ${t} frames in order.`,
        );
      }
    }
  } else if (t !== n && p.frameCounts) {
    warnings.push(`${p.name} needs exactly ${p.frameCounts.join(' or ')} frames, so this table’s ${n} are resampled to ${t}.`);
  } else if (t !== n && p.minFrames !== undefined && n < p.minFrames) {
    warnings.push(`${p.name} needs at least ${p.minFrames} frames, so this table’s ${n} are resampled to ${t}.`);
  } else if (t < n) {
    warnings.push(`${p.name} holds at most ${p.maxFrames} frames; this table has ${n}, so frames are picked evenly across it.`);
  }
  if (isGrid(table) && label && !p.shape) {
    warnings.push(`${p.name} reads tables as one row, so the ${label} goes as frames in order.`);
  }
  return warnings;
}
