// Test page: the shared import widgets in a dialog as the import dialogs use them, and the file pipeline
// with the web view's own audio decoder, for the browser tests and screenshots.
import { mount } from 'svelte';
import ImportWidgets from './ImportWidgets.svelte';
import { audioEngine } from '../../src/lib/audition/browserAudio';
import { dspReady } from '../../src/lib/dsp/dsp';
import { decodeAudioFile } from '../../src/lib/importing/decodeAudioFile';
import { muLawWav } from '../../src/lib/importing/testFiles';
import { applyTheme } from '../../src/lib/shell/theme.svelte';

applyTheme();

/** A decode's outcome in plain values the test can read across the page boundary. */
async function describeDecode(bytes: Uint8Array, name: string) {
  try {
    const r = await decodeAudioFile(bytes, name);
    return { sampleRate: r.sampleRate, length: r.samples.length, peak: Math.max(...r.samples.map(Math.abs)), hint: r.frameSizeHint };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

Object.assign(window, {
  __importing: {
    previewing: () => audioEngine.previewing,
    note: () => audioEngine.note,
    /** A one-second 440 Hz tone at 8 kHz as µ-law, which only the web view's decoder reads. */
    decodeMuLaw: () =>
      describeDecode(
        muLawWav(
          Float32Array.from({ length: 8000 }, (_, i) => 0.5 * Math.sin((2 * Math.PI * 440 * i) / 8000)),
          8000,
        ),
        'phone.wav',
      ),
    decodeBytes: (bytes: number[], name: string) => describeDecode(new Uint8Array(bytes), name),
  },
});

await dspReady();
mount(ImportWidgets, { target: document.getElementById('app')! });
