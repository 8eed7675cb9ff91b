// Test page: events while a note plays, rendered by the real synthesiser worklet in an OfflineAudioContext, each
// message delivered at an exact sample frame (rendering suspended there), and measured by its largest step and
// its energy above 8 kHz.
import processorUrl from '../../src/worklet/wt-processor.ts?worker&url';
import { concatFrames, dspReady, mipLength, mipmaps } from '../../src/lib/dsp/dsp';
import { synthProcessorName, type WorkletMessage } from '../../src/lib/audition/synthMessages';
import { copyDefaultSynthSettings, type FilterType, type SynthSettings } from '../../src/lib/audition/synthSettings';
import { clickDb, largestStep } from '../../src/worklet/synthTestRig';

const sampleRate = 48000;
const quantum = 128;

export interface SynthEventsResult {
  /** Per filter switch: the rise above 8 kHz in dB. */
  filterClicks: { from: string; to: string; db: number }[];
  /** The largest step within 25 ms of the scan's stop, and the scanning note's own. */
  scanStop: { step: number; own: number };
  /** Whether a change of every frame as one "frames" message sounds as one "frame" message each does, once heard. */
  framesEqual: boolean;
  framesPeak: number;
}

/** A table message of the given waves, n samples a frame with every mip level. */
function tableOf(waves: ((p: number) => number)[], n = 2048): WorkletMessage {
  const levels = Math.max(1, Math.floor(Math.log2(n / 2)) + 1);
  const lengths = Array.from({ length: levels }, (_, k) => mipLength(n, k));
  return {
    type: 'table',
    n,
    rows: 1,
    layers: 1,
    levels,
    lengths,
    setLength: lengths.reduce((sum, len) => sum + len, 0),
    mips: [
      concatFrames(
        waves.map((wave) =>
          mipmaps(
            Float32Array.from({ length: n }, (_, t) => wave(t / n)),
            levels,
          ),
        ),
      ),
    ],
  };
}

const steady = (edit?: (s: SynthSettings) => void): SynthSettings => {
  const s = copyDefaultSynthSettings();
  s.adsr = { a: 0.001, d: 0.001, s: 1, r: 0.001 };
  edit?.(s);
  return s;
};

/**
 * Renders `seconds` of a C3 note started at once, with `events` posted at their sample frames (multiples of
 * the quantum) and the scan-rate parameter set by `scan`.
 */
async function render(
  start: WorkletMessage[],
  events: { at: number; messages: () => WorkletMessage[] }[],
  seconds: number,
  scan?: (rate: AudioParam) => void,
): Promise<Float32Array> {
  const ctx = new OfflineAudioContext({ numberOfChannels: 1, length: seconds * sampleRate, sampleRate });
  await ctx.audioWorklet.addModule(processorUrl);
  const node = new AudioWorkletNode(ctx, synthProcessorName, { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
  node.connect(ctx.destination);
  scan?.((node.parameters as unknown as Map<string, AudioParam>).get('scanRate')!);
  const post = async (messages: WorkletMessage[]) => {
    for (const m of messages) node.port.postMessage(m);
    // The worklet takes its messages on its own thread while rendering waits.
    await new Promise((ok) => setTimeout(ok, 200));
  };
  for (const e of [{ at: 0, messages: () => start }, ...events]) {
    ctx.suspend(e.at / sampleRate).then(async () => {
      await post(e.messages());
      await ctx.resume();
    });
  }
  const audio = await ctx.startRendering();
  return audio.getChannelData(0);
}

const sine = (p: number) => Math.sin(2 * Math.PI * p);
const noteOn: WorkletMessage = { type: 'noteOn', note: 48, velocity: 1 };
const filter = (type: FilterType) => steady((s) => (s.filter = { type, cutoff: 300, resonance: 0.2 }));

async function filterSwitches(): Promise<SynthEventsResult['filterClicks']> {
  const types: FilterType[] = ['off', 'lowpass', 'highpass', 'off'];
  const spacing = 128 * quantum;
  const out = await render(
    [tableOf([sine]), { type: 'synth', synth: filter('off') }, noteOn],
    types.slice(1).map((type, i) => ({ at: (i + 1) * spacing, messages: () => [{ type: 'synth', synth: filter(type) }] })),
    (4 * spacing) / sampleRate,
  );
  return types.slice(1).map((to, i) => ({ from: types[i], to, db: clickDb(out, (i + 1) * spacing, sampleRate) }));
}

async function scanStop(): Promise<SynthEventsResult['scanStop']> {
  // At 0.5 sweeps a second the scan stands near 0.9 after 0.9 s; the slider is at 0.
  const stopAt = Math.round((0.9 * sampleRate) / quantum) * quantum;
  const out = await render(
    [tableOf([sine, (p) => Math.cos(2 * Math.PI * p)]), { type: 'synth', synth: steady() }, noteOn],
    [],
    1.2,
    (rate) => {
      rate.setValueAtTime(0.5, 0);
      rate.setValueAtTime(0, stopAt / sampleRate);
    },
  );
  return {
    step: largestStep(out, stopAt, stopAt + 0.025 * sampleRate),
    own: largestStep(out, stopAt - 0.1 * sampleRate, stopAt),
  };
}

/** Every frame of a 1,024-frame table replaced while a note scans it: one "frames" message, or 1,024 "frame" ones. */
async function manyFrames(): Promise<{ equal: boolean; peak: number }> {
  const count = 1024;
  const n = 256;
  const first = tableOf(
    Array.from({ length: count }, (_, f) => (p: number) => Math.sin(2 * Math.PI * p * (1 + (f % 7)))),
    n,
  ) as Extract<WorkletMessage, { type: 'table' }>;
  const next = tableOf(
    Array.from({ length: count }, (_, f) => (p: number) => 0.5 * Math.sin(2 * Math.PI * p * (1 + (f % 5)) + f)),
    n,
  ) as Extract<WorkletMessage, { type: 'table' }>;
  const at = 64 * quantum;
  const scan = (rate: AudioParam) => rate.setValueAtTime(2, 0);
  const start = [first, { type: 'synth', synth: steady() }, noteOn] as WorkletMessage[];
  const asOne = await render(
    start,
    [
      {
        at,
        messages: () => [
          {
            type: 'frames',
            indices: Int32Array.from({ length: count }, (_, i) => i),
            setLength: next.setLength,
            // In two arrays, as two mip workers' sets go.
            mips: [next.mips[0].slice(0, 300 * next.setLength), next.mips[0].slice(300 * next.setLength)],
          },
        ],
      },
    ],
    0.5,
    scan,
  );
  const oneByOne = await render(
    start,
    [
      {
        at,
        messages: () =>
          Array.from({ length: count }, (_, index) => ({
            type: 'frame',
            index,
            mips: next.mips[0].slice(index * next.setLength, (index + 1) * next.setLength),
          })),
      },
    ],
    0.5,
    scan,
  );
  let peak = 0;
  for (let i = at; i < asOne.length; i++) peak = Math.max(peak, Math.abs(asOne[i]));
  // The one message is checked over the quanta before it is heard (six here), each small one on arrival: from the
  // end of the later fade on, the two sound the same sample for sample, as they do before the change.
  const settled = at + 16 * quantum;
  return { equal: asOne.every((v, i) => (i >= at && i < settled) || v === oneByOne[i]), peak };
}

async function run(): Promise<SynthEventsResult> {
  await dspReady();
  const frames = await manyFrames();
  return { filterClicks: await filterSwitches(), scanStop: await scanStop(), framesEqual: frames.equal, framesPeak: frames.peak };
}

const out = document.querySelector('[data-testid="result"]')!;
run().then(
  (result) => (out.textContent = JSON.stringify(result)),
  (e: unknown) => (out.textContent = `failed: ${e instanceof Error ? e.message : String(e)}`),
);
