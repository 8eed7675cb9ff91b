// The New menu's "Sample": one picked recording, decoded and handed to the Sample dialog.
import { wasmMemoryBytes } from '../dsp/dsp';
import { checkReadable, formatMB, pickFiles, readFileBytes } from '../platform/files';
import { log } from '../platform/logging';
import { stripExtension } from '../platform/pathNames';
import { runBusy } from '../shell/busy.svelte';
import type { PendingSample } from './classifyTableFile';
import { decodeAudioFile } from './decodeAudioFile';
import { audioFileTypes } from './fileTypes';

/** Picks and decodes one recording; nothing chosen gives none, and a failure goes to `notify` as it is. */
export async function openRecording(notify: (text: string) => void): Promise<PendingSample | undefined> {
  const [file] = await pickFiles(audioFileTypes, false);
  if (!file) return undefined;
  try {
    await checkReadable(file);
    log('info', `From sample: ${file.name} (${formatMB(file.size)})`);
    const { samples, sampleRate } = await runBusy(`Decoding ${file.name}…`, async () =>
      decodeAudioFile(await readFileBytes(file), file.name),
    );
    log('info', `Decoded ${samples.length} samples @ ${sampleRate} Hz; WASM heap ${formatMB(wasmMemoryBytes())}`);
    return { name: stripExtension(file.name), sampleRate, samples };
  } catch (error) {
    notify(error instanceof Error ? error.message : String(error));
    return undefined;
  }
}
