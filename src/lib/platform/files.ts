// The page's file operations: picking files, saving one, exporting several, reading what was picked.
import { isIPad, isNativeShell, isPluginHost, type PlatformFlags } from './platform';
import { checkRelativePath } from './pathNames';
import { pluginExportFiles, pluginPick } from './pluginHost';
import type { ExportItem } from './pluginMessages';
import type { FileFilter } from './hostServices';

export type { ExportItem, FileFilter };

/**
 * Success, naming where the files went when the platform says so and, after a save dialog, the path it returned
 * (the person may have typed another name); false when the user cancelled.
 */
export type SaveResult = { where?: string; path?: string } | false;

/**
 * What to do about a file a cloud drive hasn't downloaded yet. The desktop program runs where there is no
 * Finder, so it names no platform's program; a browser and a plugin host keep the iCloud text.
 */
export function cloudDriveHintFor(flags: Pick<PlatformFlags, 'isNativeShell' | 'isIPad'>): string {
  return flags.isNativeShell && !flags.isIPad
    ? 'If it’s stored in a cloud drive, download it first (let its sync app finish, or copy it to a folder on this computer).'
    : 'If it’s stored in iCloud or another cloud drive, download it first (in Finder: right-click → Download Now).';
}

export const cloudDriveHint = cloudDriveHintFor({ isNativeShell, isIPad });

// The host's services are loaded on the first call that needs them, not at start.
const services = () => import('./hostServices');

const tabletImageExtensions = new Set(['.png', '.jpg', '.jpeg', '.webp', '.gif', '.bmp', '.heic']);

/** True when every entry of an accept text is an image type, which the tablet's picker wants as "image/*". */
function acceptsImagesOnly(accept: string): boolean {
  return accept.split(',').every((entry) => {
    const e = entry.trim();
    return e.startsWith('image/') || tabletImageExtensions.has(e.toLowerCase());
  });
}

let currentPick: { input: HTMLInputElement; end: () => void } | undefined;

// How long after the tablet's window gets its focus back a pick with no files counts as cancelled:
// the tablet's picker sends no cancel event, and the change event follows the focus closely.
const tabletCancelMs = 1000;

/**
 * Lets the user pick files: `accept` lists MIME patterns and extensions with their dot
 * ("image/*,.png"). Answers the files in the picker's order, or an empty list on a cancel.
 */
export function pickFiles(accept: string, multiple = true): Promise<File[]> {
  if (isPluginHost) return pluginPick(accept, multiple);
  // A pick the user never finished (possible on the tablet) ends empty when the next one starts.
  currentPick?.end();
  currentPick?.input.remove();
  const input = document.createElement('input');
  input.type = 'file';
  input.hidden = true;
  if (!isIPad) input.accept = accept;
  else if (acceptsImagesOnly(accept)) input.accept = 'image/*';
  input.multiple = multiple;
  document.body.append(input);
  return new Promise((resolve) => {
    let done = false;
    const finish = (files: File[]): void => {
      if (done) return;
      done = true;
      resolve(files);
    };
    currentPick = { input, end: () => finish([]) };
    input.addEventListener('change', () => finish(Array.from(input.files ?? [])), { once: true });
    if (isIPad) {
      window.addEventListener('focus', () => setTimeout(() => finish([]), tabletCancelMs), { once: true });
    } else {
      input.addEventListener('cancel', () => finish([]), { once: true });
    }
    input.click();
  });
}

/** A size in mebibytes with one decimal: 1,572,864 bytes give "1.5 MB". */
export function formatMB(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

// Anything but false, null, absent, zero or the empty text is a success.
const pluginSaved = (value: unknown): SaveResult => (value ? {} : false);

/** Saves one file under a name the user confirms (a download in a plain browser). */
export async function saveFile(bytes: Uint8Array, path: string, filters: FileFilter[]): Promise<SaveResult> {
  if (isPluginHost) {
    checkRelativePath(path);
    return pluginSaved(await pluginExportFiles([{ path, bytes }]));
  }
  if (isIPad) return exportFiles([{ path, bytes }]);
  if (isNativeShell) {
    const { dialog, fs } = await services();
    const chosen = await dialog.save({ defaultPath: path, filters });
    if (chosen === null) return false;
    await fs.writeFile(chosen, bytes);
    return { path: chosen };
  }
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = path;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return {};
}

/**
 * Hands several files to the plugin host or, on the tablet, to the share sheet or the documents
 * folder. Item paths are relative and "/"-separated, and neither they nor `folder` may climb out.
 */
export async function exportFiles(items: readonly ExportItem[], folder?: string): Promise<SaveResult> {
  if (folder) checkRelativePath(folder);
  for (const item of items) checkRelativePath(item.path);
  if (isPluginHost) return pluginSaved(await pluginExportFiles(items, folder));

  const files = items.map(
    (item) =>
      new File([item.bytes as Uint8Array<ArrayBuffer>], item.path.slice(item.path.lastIndexOf('/') + 1), {
        type: item.path.endsWith('.wav') ? 'audio/wav' : 'application/octet-stream',
      }),
  );
  if (typeof navigator !== 'undefined' && navigator.canShare?.({ files })) {
    try {
      await navigator.share({ files });
      return {};
    } catch (e) {
      if ((e as Error)?.name === 'AbortError') return false;
      // Any other failure of the sheet falls back to writing the files.
    }
  }

  const { fs, path } = await services();
  let base = await path.documentDir();
  if (folder) {
    base = await path.join(base, folder);
    await fs.mkdir(base, { recursive: true });
  }
  for (const item of items) {
    const target = await path.join(base, item.path);
    const parent = target.slice(0, target.lastIndexOf('/'));
    if (parent !== base) await fs.mkdir(parent, { recursive: true });
    await fs.writeFile(target, item.bytes);
  }
  return { where: folder ? `On My iPad › Lumatrope › ${folder}` : 'On My iPad › Lumatrope' };
}

/** Asks whether unsaved changes may be thrown away; true when the user chose to discard. */
export async function confirmDiscard(what = 'the current table'): Promise<boolean> {
  const question = `Discard unsaved changes to ${what}?`;
  if (!isNativeShell) return window.confirm(question);
  const { dialog } = await services();
  const pressed = await dialog.message(question, { title: 'Lumatrope', kind: 'warning', okLabel: 'Discard', cancelLabel: 'Cancel' });
  return pressed === 'Discard';
}

async function readPicked(file: Blob & { name: string }, slice: boolean): Promise<Uint8Array> {
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await (slice ? file.slice(0, 64) : file).arrayBuffer());
  } catch {
    throw new Error(`Couldn’t read “${file.name}”. ${cloudDriveHint}`);
  }
  if (bytes.length === 0) throw new Error(`“${file.name}” is empty. ${cloudDriveHint}`);
  return bytes;
}

/** All bytes of a picked file, or an error text the user can act on. */
export function readFileBytes(file: File): Promise<Uint8Array> {
  return readPicked(file, false);
}

/** Reads only the first 64 bytes, so a file that can't be read fails before a long import starts. */
export async function checkReadable(file: File): Promise<void> {
  await readPicked(file, true);
}
