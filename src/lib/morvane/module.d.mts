// Types of the DSP module's embind exports, copied beside the generated module by the wasm build.
// Each operation copies its arrays in and returns new arrays the caller owns.
export interface MorvaneModule {
  frameMagnitudes(frame: Float32Array): Float32Array;
  framePhases(frame: Float32Array): Float32Array;
  frameFromSpectrum(magnitudes: Float32Array, phases: Float32Array, n: number): Float32Array;
  bandlimitFrame(frame: Float32Array, h: number): Float32Array;
  mipmaps(frame: Float32Array, levels: number): Float32Array;
  mipLength(n: number, level: number): number;
}

export interface MorvaneLoadOptions {
  wasmBinary?: ArrayBuffer | Uint8Array;
  locateFile?: (path: string, prefix: string) => string;
}

declare function createMorvane(options?: MorvaneLoadOptions): Promise<MorvaneModule>;
export default createMorvane;
