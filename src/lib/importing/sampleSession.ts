// One opening of the Sample dialog: the recording's silence scan, the defaults it opens with, and the rebuild of
// the result from the dialog's choices, which keeps the used audio and its pitch while the range stays put.
import {
  buildSampleTable,
  defaultMethod,
  detectPitch,
  fallbackPitchHz,
  guessFrameSize,
  rangeSamples,
  usedAudio,
  type SampleMethod,
  type SampleResult,
  type SampleSettings,
} from './sampleToTable';
import { findSoundRegions, trimmedRange, type JoinedAudio, type SampleRange, type SoundRegion } from './soundRegions';

export interface SampleInput {
  range: SampleRange;
  skipGaps: boolean;
  /** The typed pitch, or none for the detected one. */
  pitchOverride: number | undefined;
  settings: Omit<SampleSettings, 'pitchHz'>;
}

export interface SampleBuild {
  /** The pitch found in the used audio, or none. */
  detectedPitch: number | undefined;
  result: SampleResult;
}

/** The pitch the methods use: the override, else the detected pitch, else 110 Hz. */
export const pitchInForce = (override: number | undefined, detected: number | undefined): number =>
  override ?? detected ?? fallbackPitchHz;

export class SampleSession {
  readonly samples: Float32Array;
  readonly sampleRate: number;
  readonly regions: SoundRegion[];
  /** How long the silence scan took, in ms. */
  readonly scanMs: number;
  readonly trimmed: SampleRange;
  readonly frameSizeGuess: number | undefined;
  readonly method: SampleMethod;
  #used: { key: string; audio: JoinedAudio; pitch: number | undefined } | undefined;

  constructor(samples: Float32Array, sampleRate: number) {
    this.samples = samples;
    this.sampleRate = sampleRate;
    const start = performance.now();
    this.regions = findSoundRegions(samples, sampleRate);
    this.scanMs = performance.now() - start;
    this.trimmed = trimmedRange(this.regions, samples.length, sampleRate);
    this.frameSizeGuess = guessFrameSize(samples.length);
    this.method = defaultMethod(samples.length, this.frameSizeGuess, this.used(this.trimmed, true).pitch);
  }

  /**
   * The range the dialog holds until the user sets one. Back-to-back frames of a recording that is a whole
   * number of them are a bank, whose silent slots are slots all the same: trimming them would drop frames
   * and shift every later one, so such a bank starts as the whole recording.
   */
  openingRange(method: SampleMethod, fileFrameSize: number): SampleRange {
    const length = this.samples.length;
    const bank = method === 'frames' && fileFrameSize > 0 && length > 0 && length % fileFrameSize === 0;
    return bank ? { a: 0, b: 1 } : this.trimmed;
  }

  /**
   * The used audio of a range and its detected pitch, worked out again only when the range, skipping or the
   * frame grid of back-to-back frames changes.
   */
  used(range: SampleRange, skipGaps: boolean, frameGrid?: number): { audio: JoinedAudio; pitch: number | undefined } {
    const { from, to } = rangeSamples(range, this.samples.length);
    const key = `${from}:${to}:${skipGaps}:${frameGrid ?? ''}`;
    if (this.#used?.key !== key) {
      const audio = usedAudio(this.samples, this.regions, range, skipGaps, frameGrid);
      this.#used = { key, audio, pitch: detectPitch(audio.samples, this.sampleRate) };
    }
    return this.#used;
  }

  /** The result of the choices; a failure anywhere, the DSP module's among them, is an error result. */
  build(input: SampleInput): SampleBuild {
    let used: { audio: JoinedAudio; pitch: number | undefined };
    try {
      const { method, fileFrameSize } = input.settings;
      used = this.used(input.range, input.skipGaps, method === 'frames' ? fileFrameSize : undefined);
    } catch (error) {
      return { detectedPitch: undefined, result: { error: error instanceof Error ? error.message : String(error) } };
    }
    const pitchHz = pitchInForce(input.pitchOverride, used.pitch);
    return {
      detectedPitch: used.pitch,
      result: buildSampleTable(used.audio.samples, this.sampleRate, { ...input.settings, pitchHz }),
    };
  }
}
