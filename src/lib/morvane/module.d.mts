// Types of the DSP module's embind exports, copied beside the generated module by the wasm build.
// Each operation copies its arrays in and returns new arrays the caller owns.
export interface MorvaneModule {
  frameMagnitudes(frame: Float32Array): Float32Array;
  framePhases(frame: Float32Array): Float32Array;
  frameFromSpectrum(magnitudes: Float32Array, phases: Float32Array, n: number): Float32Array;
  bandlimitFrame(frame: Float32Array, h: number): Float32Array;
  mipmaps(frame: Float32Array, levels: number): Float32Array;
  mipLength(n: number, level: number): number;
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
}

/**
 * A decode result held in module memory: release it with `delete()` once read. The optional
 * accessors (`frameSizeHint`, `surgeFrameSize`, `gridCols`, `gridRows`, `gridLayers`) give
 * 9007199254740991 when the file declares no value. `samples` copies on every read.
 */
export interface DecodedAudio {
  readonly samples: Float32Array;
  readonly sampleRate: number;
  readonly channels: number;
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
}

declare function createMorvane(options?: MorvaneLoadOptions): Promise<MorvaneModule>;
export default createMorvane;
