// The workspace's one import entry for picked and dropped files: readable first, then an image or tables.
import { wasmMemoryBytes } from '../dsp/dsp';
import { checkReadable, formatMB } from '../platform/files';
import { formatLogValue, log } from '../platform/logging';
import { runBusy } from '../shell/busy.svelte';
import type { PendingSample } from './classifyTableFile';
import { isImageFile } from './fileTypes';
import { importFailureText, importFiles, isNothingInserted } from './importFiles';

export interface ImportEntry {
  notify(text: string): void;
  /** The image dialog; without it an image goes the way of every other file. */
  openImage?(file: File): void;
  /** The Sample dialog for one plain recording. */
  openSample?(pending: PendingSample): void;
}

const described = (file: File) => `${file.name} (${formatMB(file.size)})`;

export async function importUserFiles(files: readonly File[], entry: ImportEntry): Promise<void> {
  if (files.length === 0) return;
  try {
    await Promise.all(files.map((file) => checkReadable(file)));
  } catch (error) {
    entry.notify(error instanceof Error ? error.message : String(error));
    return;
  }
  const image = entry.openImage ? files.find((file) => isImageFile(file)) : undefined;
  if (image && entry.openImage) {
    log('info', `Image import: ${described(image)}`);
    entry.openImage(image);
    return;
  }
  log('info', `Import: ${files.map(described).join(', ')}`);
  try {
    const label = files.length === 1 ? `Importing ${files[0].name}…` : `Importing ${files.length} files…`;
    const result = await runBusy(label, () => importFiles(files));
    log('info', `Import done; WASM heap ${formatMB(wasmMemoryBytes())}`);
    if (isNothingInserted(result)) {
      entry.notify(result.reason);
    } else if (result) {
      if (entry.openSample) entry.openSample(result);
      else log('info', `${result.name} is a recording; it needs the Sample dialog to become a table`);
    } else {
      entry.notify(files.length === 1 ? `Loaded ${files[0].name}` : `Added ${files.length} files`);
    }
  } catch (error) {
    log('error', `Import failed: ${formatLogValue(error)}`);
    entry.notify(importFailureText(error));
  }
}
