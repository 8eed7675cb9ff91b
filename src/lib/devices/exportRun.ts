// One export of the current table: into a linked folder, through a save or folder dialog, or to the
// plugin host or tablet, in the target's format or as a WAV of the user's choosing.
import { encodeWav, flattenFrames, resampleTable } from '../dsp/dsp';
import { clipNote, samplesAboveFullScale } from '../document/fullScale';
import type { TableShape } from '../document/tableShape';
import type { ExportItem, FileFilter, SaveResult } from '../platform/files';
import { encodeForDevice, type ExportFile } from './deviceConversion';
import type { DeviceFolder, DeviceFolderItem, DeviceFolderStore } from './deviceFolders.svelte';
import type { ExportTarget } from './exportTargets';

export const folderOfFilesMessage = 'This format is a folder of files, which needs the desktop app.';

export interface ExportRequest {
  target: ExportTarget;
  /** The linked folder chosen as the place, if any. */
  folder?: DeviceFolder;
  /** The "Name" field as typed. */
  name: string;
  table: { name: string; frames: readonly Float32Array[]; frameSize: number; shape: TableShape };
  /** Generic targets only. */
  frameSize: number;
  bits: number;
  sampleRate: number;
  tagFrameSize: boolean;
  /** The own form writes the table's shape. */
  wt3d: boolean;
}

export interface ExportEnvironment {
  store: Pick<DeviceFolderStore, 'planSend' | 'existingFiles' | 'sendFiles' | 'writeExportFiles'>;
  /** The host's warning with `okLabel` and "Cancel"; true when the user chose `okLabel`. */
  confirm(question: string, okLabel: string): Promise<boolean>;
  saveFile(bytes: Uint8Array, path: string, filters: FileFilter[]): Promise<SaveResult>;
  exportFiles(items: readonly ExportItem[], folder?: string): Promise<SaveResult>;
  /** The host's folder dialog for a directory and everything beneath it; null when cancelled. */
  chooseFolder(title: string): Promise<string | null>;
  runBusy<T>(label: string, work: () => Promise<T> | T): Promise<T>;
  nativeShell: boolean;
  pluginHost: boolean;
  iPad: boolean;
}

const clippedIn = (files: readonly ExportFile[]) => clipNote(files.reduce((n, f) => n + (f.clipped ?? 0), 0));
const where = (saved: { where?: string }) => (saved.where ? ` to ${saved.where}` : '');
const lastPart = (path: string) =>
  path
    .replace(/[\\/]+$/, '')
    .split(/[\\/]/)
    .pop() ?? path;
/** The file a save wrote: the dialog's answer where there was one, else the name suggested. */
const written = (saved: { path?: string }, suggested: string) => (saved.path ? lastPart(saved.path) : suggested);

/** What a send into a linked folder asks before it writes over files that the folder already has. */
export function replaceQuestion(folderName: string, taken: readonly string[]): string {
  return taken.length === 1
    ? `${folderName} already has “${taken[0]}”. Replace it?`
    : `${folderName} already has ${taken.length} of these files. Replace them?`;
}

/** A file name set apart from the text around it, so a name in another script or with its own direction marks can't turn the sentence it sits in. */
export const isolated = (name: string): string => `\u2068${name}\u2069`;

/** One file's losses in a sentence of it: "⁨big.wav⁩ keeps 256 of its 300 frames and is mixed down to one channel". */
export function lossLine(name: string, losses: readonly string[]): string {
  const said = losses.length < 2 ? losses.join('') : `${losses.slice(0, -1).join(', ')} and ${losses[losses.length - 1]}`;
  return `${isolated(name)} ${said}`;
}

/** What "Convert all" asks: the question, and every file that loses something, one line each. */
export interface ConvertQuestion {
  text: string;
  losses: string[];
}

/**
 * What "Convert all" asks before rewriting files that lose something for good (frames, a cut tail, a smaller
 * frame's harmonics, a channel, bits, samples clipped); none when no file loses anything. Every such file is
 * named, however many: the dialog shows the lines as a list that scrolls.
 */
export function convertQuestion(files: readonly { name: string; losses?: readonly string[] }[]): ConvertQuestion | null {
  const losses = files.flatMap((f) => (f.losses && f.losses.length > 0 ? [lossLine(f.name, f.losses)] : []));
  if (losses.length === 0) return null;
  return { text: `Converting changes ${losses.length} file${losses.length === 1 ? '' : 's'} for good:`, losses };
}

export interface ConvertAllEnvironment {
  store: Pick<DeviceFolderStore, 'scan' | 'fix' | 'items' | 'errors'>;
  /** Shows the question with "Convert" and "Cancel"; true for "Convert". */
  ask(question: ConvertQuestion): Promise<boolean>;
  runBusy<T>(label: string, work: () => Promise<T> | T): Promise<T>;
}

/** The folder's files that converting would rewrite, as its last scan found them. */
export function filesToConvert(store: Pick<DeviceFolderStore, 'items'>, folder: DeviceFolder): DeviceFolderItem[] {
  return (store.items[folder.id] ?? []).filter((i) => i.check.status === 'convert' && !i.convertedAs);
}

/**
 * "Convert all": scans the folder, asks from that scan, and rewrites the files one after the other, scanning
 * once at the end rather than after each. A file that changed since it was scanned is not rewritten: it is
 * asked about once more as it now is, and left, and named, when it changes again. Answers the notice, or null
 * when the user cancelled before anything was written. The first failure ends the run and is thrown; files
 * rewritten before it stay.
 */
export async function convertAll(folder: DeviceFolder, env: ConvertAllEnvironment): Promise<string | null> {
  const { store } = env;
  const label = `Converting in ${folder.name}…`;
  const rescan = async (): Promise<DeviceFolderItem[]> => {
    await store.scan(folder);
    // A failed scan keeps the entries of the one before: those are not what the folder holds now.
    const failed = store.errors[folder.id];
    if (failed !== undefined) throw new Error(failed);
    return filesToConvert(store, folder);
  };
  let round = await env.runBusy(label, rescan);
  if (round.length === 0) return `No file in ${folder.name} needs converting now`;
  const renamed: string[] = [];
  const left: string[] = [];
  let done = 0;
  for (let attempt = 0; round.length > 0; attempt++) {
    const question = convertQuestion(round);
    if (question !== null && !(await env.ask(question))) {
      if (attempt === 0) return null;
      left.push(...round.map((i) => i.name));
      break;
    }
    const items = round;
    const changed: DeviceFolderItem[] = [];
    round = await env.runBusy(label, async () => {
      try {
        for (const [k, item] of items.entries()) {
          const result = await env.runBusy(`${label} ${k + 1} of ${items.length}`, () => store.fix(folder, item, { scan: false }));
          if (result.changed) {
            changed.push(item);
            continue;
          }
          done++;
          if (result.renamed)
            renamed.push(`${result.renamed.taken} was already there, so ${item.name} became ${result.renamed.written}.`);
        }
      } catch (error) {
        // The folder is read again all the same, so that the dialog shows what was rewritten before the failure.
        await store.scan(folder);
        throw error;
      }
      const now = await rescan();
      return now.filter((i) => changed.some((c) => c.path === i.path));
    });
    if (round.length > 0 && attempt === 1) {
      left.push(...round.map((i) => i.name));
      break;
    }
  }
  const converted = `Converted ${done} file${done === 1 ? '' : 's'} in ${folder.name}`;
  const notes = [...renamed, ...left.map((name) => `${name} changed since it was read; it was left as it is.`)];
  return notes.length === 0 ? converted : `${converted}. ${notes.join(' ')}`;
}

/** Runs the export; answers the message to show, or null when the user cancelled a dialog. Failures throw. */
export async function runExport(req: ExportRequest, env: ExportEnvironment): Promise<string | null> {
  const { target, folder, table } = req;
  const typed = req.name.trim();
  const name = typed || table.name;
  const profile = target.profile;

  if (folder) {
    const busy = `Sending to ${folder.name}…`;
    const files = await env.runBusy(busy, () => env.store.planSend(folder, table.frames, name, table.shape));
    const taken = await env.store.existingFiles(folder, files);
    if (taken.length > 0 && !(await env.confirm(replaceQuestion(folder.name, taken), 'Replace'))) return null;
    const written = await env.runBusy(busy, () => env.store.sendFiles(folder, files));
    const saved = written.length === 1 ? `Saved to ${folder.name}: ${written[0]}` : `Saved to ${folder.name}: ${written.length} files`;
    return saved + clippedIn(files);
  }

  if (profile) {
    const files = encodeForDevice(table.frames, name, profile, table.shape);
    if (files.length === 1) {
      const [file] = files;
      const extension = file.path.slice(file.path.lastIndexOf('.') + 1);
      const saved = await env.runBusy(`Exporting ${file.path}…`, () =>
        env.saveFile(file.bytes, file.path, [{ name: target.label, extensions: [extension] }]),
      );
      return saved ? `Exported ${written(saved, file.path)}${where(saved)}${clippedIn(files)}` : null;
    }
    if (env.pluginHost || env.iPad) {
      const saved = await env.runBusy(`Exporting ${files.length} files…`, () => env.exportFiles(files, name));
      return saved ? `Exported ${files.length} files${where(saved)}${clippedIn(files)}` : null;
    }
    if (!env.nativeShell) throw new Error(folderOfFilesMessage);
    const chosen = await env.chooseFolder(`Choose where to put the ${target.label} files`);
    if (chosen === null) return null;
    await env.runBusy(`Writing ${files.length} files…`, () => env.store.writeExportFiles(chosen, files));
    return `Exported ${files.length} files to ${lastPart(chosen)}${clippedIn(files)}`;
  }

  let flat = flattenFrames(table.frames);
  if (req.frameSize !== table.frameSize) flat = resampleTable(flat, table.frameSize, req.frameSize);
  const markers = target.generic === 'lumatrope' || req.tagFrameSize;
  const { rows, layers } = req.wt3d ? table.shape : { rows: 0, layers: 0 };
  const bytes = encodeWav(flat, req.frameSize, req.sampleRate, req.bits, markers, rows, layers);
  const fileName = `${typed || 'wavetable'}.wav`;
  const saved = await env.runBusy(`Exporting ${fileName}…`, () =>
    env.saveFile(bytes, fileName, [{ name: target.label, extensions: ['wav'] }]),
  );
  return saved ? `Exported ${written(saved, fileName)}${where(saved)}${clipNote(samplesAboveFullScale(flat))}` : null;
}
