// Test page: a table loaded into the document and played through the page's real audio engine and worklet.
import { audioEngine } from '../../src/lib/audition/browserAudio';
import { dspReady, frameFromSpectrum } from '../../src/lib/dsp/dsp';
import { tableDoc } from '../../src/lib/document/tableDoc';

// The engine keeps its graph to itself; the gain it makes is the one place the output can be listened to.
const gains: GainNode[] = [];
const createGain = AudioContext.prototype.createGain;
AudioContext.prototype.createGain = function (this: AudioContext) {
  const gain = createGain.call(this);
  gains.push(gain);
  return gain;
};
let analyser: AnalyserNode | undefined;

/** A row of saws that lose their upper harmonics frame by frame, so a scan changes the sound. */
function sawTable(frameCount: number, n: number): Float32Array[] {
  return Array.from({ length: frameCount }, (_, f) => {
    const harmonics = Math.max(1, Math.round((n / 2) * (1 - f / frameCount)));
    const mags = Float32Array.from({ length: n / 2 }, (_, k) => (k >= 1 && k <= harmonics ? 0.5 / k : 0));
    return frameFromSpectrum(mags, new Float32Array(n / 2), n);
  });
}

export interface AudioPageState {
  running: boolean;
  held: number[];
  note: number | null;
  transport: boolean;
  /** The largest sample magnitude of the output's latest analysis window. */
  peak: number;
  env: number;
  contextState: string;
}

async function load(frameCount: number, frameSize: number): Promise<void> {
  await dspReady();
  tableDoc.load('Test saws', sawTable(frameCount, frameSize));
}

function state(): AudioPageState {
  let peak = 0;
  if (analyser) {
    const data = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(data);
    for (const v of data) peak = Math.max(peak, Math.abs(v));
  }
  return {
    running: audioEngine.running,
    held: [...audioEngine.held],
    note: audioEngine.note,
    transport: audioEngine.transport,
    peak,
    env: audioEngine.modValues.env,
    contextState: gains[0]?.context.state ?? 'none',
  };
}

async function noteOn(note: number): Promise<void> {
  await audioEngine.noteOn(note);
  if (!analyser && gains[0]) {
    analyser = gains[0].context.createAnalyser();
    analyser.fftSize = 2048;
    gains[0].connect(analyser);
  }
}

/** Silences one frame as an edit does: a new frame object at that index, the others kept. */
function silenceFrame(index: number): void {
  const frames = tableDoc.frames.map((f, i) => (i === index ? new Float32Array(f.length) : f));
  tableDoc.apply(frames, {});
}

// The workspace's wiring: the document's table goes to the engine whenever it changes.
tableDoc.subscribe((s) => audioEngine.setTable(s.frames, s.rows, s.layers));

Object.assign(window, {
  audioTest: {
    load,
    noteOn,
    noteOff: (note?: number) => audioEngine.noteOff(note),
    silenceFrame,
    undo: () => tableDoc.undo(),
    state,
  },
});
document.body.dataset.ready = 'true';
