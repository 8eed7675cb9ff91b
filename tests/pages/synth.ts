// Test page: plays a note through the real synthesiser worklet in an OfflineAudioContext and shows the result.
import processorUrl from '../../src/worklet/wt-processor.ts?worker&url';
import { concatFrames, dspReady, mipLength, mipmaps } from '../../src/lib/dsp/dsp';
import { synthProcessorName, type WorkletMessage } from '../../src/lib/audition/synthMessages';
import { copyDefaultSynthSettings } from '../../src/lib/audition/synthSettings';

const sampleRate = 48000;
const noteAt = 0.1; // seconds; the note is sent while rendering is suspended there

export interface SynthPageResult {
  parameters: string[];
  silenceBefore: number;
  peakAfter: number;
  frequency: number;
  channelsEqual: boolean;
  reports: string[];
  finite: boolean;
}

async function render(): Promise<SynthPageResult> {
  await dspReady();
  const n = 2048;
  const levels = 11;
  const sine = Float32Array.from({ length: n }, (_, t) => Math.sin((2 * Math.PI * t) / n));
  const lengths = Array.from({ length: levels }, (_, k) => mipLength(n, k));
  const table: WorkletMessage = {
    type: 'table',
    n,
    rows: 1,
    layers: 1,
    levels,
    lengths,
    setLength: lengths.reduce((sum, len) => sum + len, 0),
    mips: [concatFrames([mipmaps(sine, levels), mipmaps(sine, levels)])],
  };
  const synth = copyDefaultSynthSettings();
  synth.adsr = { a: 0.001, d: 0.01, s: 1, r: 0.05 };

  const ctx = new OfflineAudioContext({ numberOfChannels: 2, length: sampleRate, sampleRate });
  await ctx.audioWorklet.addModule(processorUrl);
  const node = new AudioWorkletNode(ctx, synthProcessorName, {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
  });
  node.connect(ctx.destination);
  const reports: string[] = [];
  node.port.onmessage = (e: MessageEvent<{ type: string }>) => reports.push(e.data.type);
  const parameters = [...(node.parameters as unknown as Map<string, AudioParam>).keys()];

  ctx.suspend(noteAt).then(async () => {
    for (const m of [table, { type: 'synth', synth }, { type: 'noteOn', note: 69, velocity: 1 }] as WorkletMessage[]) {
      node.port.postMessage(m);
    }
    // The worklet takes its messages on its own thread; give it a moment before rendering on.
    await new Promise((ok) => setTimeout(ok, 200));
    await ctx.resume();
  });
  const audio = await ctx.startRendering();
  const left = audio.getChannelData(0);
  const right = audio.getChannelData(1);

  const start = Math.round(noteAt * sampleRate);
  let silenceBefore = 0;
  for (let i = 0; i < start; i++) silenceBefore = Math.max(silenceBefore, Math.abs(left[i]));
  const tail = left.subarray(start + sampleRate / 10);
  let peakAfter = 0;
  const crossings: number[] = [];
  for (let i = 1; i < tail.length; i++) {
    peakAfter = Math.max(peakAfter, Math.abs(tail[i]));
    if (tail[i - 1] < 0 && tail[i] >= 0) crossings.push(i - 1 + tail[i - 1] / (tail[i - 1] - tail[i]));
  }
  const frequency = ((crossings.length - 1) * sampleRate) / (crossings[crossings.length - 1] - crossings[0]);
  return {
    parameters,
    silenceBefore,
    peakAfter,
    frequency,
    channelsEqual: left.every((v, i) => v === right[i]),
    reports: [...new Set(reports)].sort(),
    finite: left.every(Number.isFinite),
  };
}

const out = document.querySelector('[data-testid="result"]')!;
render().then(
  (result) => (out.textContent = JSON.stringify(result)),
  (e: unknown) => (out.textContent = `failed: ${e instanceof Error ? e.message : String(e)}`),
);
