// Types of the DSP module's embind exports, copied beside the generated module by the wasm build.
// Each operation copies its arrays in and returns new arrays the caller owns, except `mipmapsInto`, which writes
// into the caller's array.
export interface MorvaneModule {
  frameMagnitudes(frame: Float32Array): Float32Array;
  framePhases(frame: Float32Array): Float32Array;
  frameFromSpectrum(magnitudes: Float32Array, phases: Float32Array, n: number): Float32Array;
  bandlimitFrame(frame: Float32Array, h: number): Float32Array;
  mipmaps(frame: Float32Array, levels: number): Float32Array;
  /**
   * Writes `mipmaps(frame, levels)` into `out` from element `offset`, leaving the rest of `out` alone. Throws
   * "invalid argument: …" and writes nothing when `levels` or `offset` is not a whole number from 0 to 2^32 − 1,
   * `offset` is past the end of `out`, or the set does not fit after it.
   */
  mipmapsInto(frame: Float32Array, levels: number, out: Float32Array, offset: number): void;
  mipLength(n: number, level: number): number;
  interpolateFrames(a: Float32Array, b: Float32Array, count: number, spectral: boolean): Float32Array;
  interpolateAt(a: Float32Array, b: Float32Array, positions: Float32Array, spectral: boolean): Float32Array;
  blendFrames(table: Float32Array, frameSize: number, weights: Float32Array, spectral: boolean): Float32Array;
  normalize(table: Float32Array, frameSize: number, perFrame: boolean, peak: number): Float32Array;
  removeDc(table: Float32Array, frameSize: number): Float32Array;
  resampleTable(table: Float32Array, frameSize: number, newFrameSize: number): Float32Array;
  alignZeroCrossings(table: Float32Array, frameSize: number): Float32Array;
  /** The module's memory in bytes, for log lines. */
  wasmMemoryBytes(): number;
  /** Installs the fault hook; the loader calls it once. */
  start(): void;
  /** The runtime's stack pointer, saved and restored around each call by the page's helpers. */
  stackSave(): number;
  stackRestore(pointer: number): void;
  decodeWav(bytes: Uint8Array): DecodedAudio;
  decodeSurge(bytes: Uint8Array): DecodedAudio;
  encodeWav(
    samples: Float32Array,
    frameSize: number,
    sampleRate: number,
    bitDepth: number,
    tag: boolean,
    rows: number,
    layers: number,
  ): Uint8Array;
  encodeSurge(samples: Float32Array, frameSize: number, sixteenBit: boolean): Uint8Array;
  /** Throws "unknown attribute" for a number outside 0 to 15. */
  applyAttr(frame: Float32Array, attribute: number, amount: number): Float32Array;
  /** An axis attribute outside 0 to 15 (the page passes −1) leaves that axis untouched. */
  propagate(
    seed: Float32Array,
    cols: number,
    rows: number,
    layers: number,
    xAttr: number,
    xRange: number,
    yAttr: number,
    yRange: number,
    zAttr: number,
    zRange: number,
    centered: boolean,
    normalize: boolean,
    noiseSeed: number,
  ): Float32Array;
  /** The period in samples, or 9007199254740991 when none is found. */
  detectPeriod(samples: Float32Array, sampleRate: number, minHz: number, maxHz: number): number;
  extractCycles(samples: Float32Array, period: number, frameCount: number, frameSize: number, snap: boolean): Float32Array;
  spectralSnapshots(
    samples: Float32Array,
    sampleRate: number,
    frameCount: number,
    frameSize: number,
    fundamentalHz: number,
    window: number,
    maxHarmonic: number,
  ): Float32Array;
  sliceFixed(samples: Float32Array, frameSize: number): Float32Array;
}

/**
 * A decode result held in module memory: release it with `delete()` once read (one that is
 * dropped unreleased is freed only when the garbage collector gets to it). The optional
 * accessors (`frameSizeHint`, `surgeFrameSize`, `gridCols`, `gridRows`, `gridLayers`) give
 * 9007199254740991 when the file declares no value. `samples` copies on every read.
 */
export interface DecodedAudio {
  readonly samples: Float32Array;
  readonly sampleRate: number;
  readonly channels: number;
  /** Some sample's channels differ, so the mix-down lost what told them apart. */
  readonly channelsDiffer: boolean;
  readonly bitsPerSample: number;
  readonly frameSizeHint: number;
  readonly surgeFrameSize: number;
  readonly gridCols: number;
  readonly gridRows: number;
  readonly gridLayers: number;
  delete(): void;
}

export interface MorvaneLoadOptions {
  wasmBinary?: ArrayBuffer | Uint8Array;
  locateFile?: (path: string, prefix: string) => string;
  /** Instantiates the module's code itself and hands the instance to `receive`; returns `{}` when it does so later. */
  instantiateWasm?: (
    imports: WebAssembly.Imports,
    receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void,
  ) => WebAssembly.Exports | Record<string, never>;
}

declare function createMorvane(options?: MorvaneLoadOptions): Promise<MorvaneModule>;
export default createMorvane;
