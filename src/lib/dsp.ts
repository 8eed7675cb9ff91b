// The page's one entry to the DSP module: loading it once, and typed calls that copy in and out.
import createMorvane, { type MorvaneModule } from './morvane/generated/morvane.mjs';

let module: MorvaneModule | undefined;
let ready: Promise<void> | undefined;

const wasmUrl = new URL('./morvane/generated/morvane.wasm', import.meta.url);

async function load(): Promise<void> {
  const isNode = typeof process !== 'undefined' && !!process.versions?.node;
  if (isNode) {
    // Under Node (the unit tests) there is no fetch of file URLs: hand the module its bytes.
    const fsName = 'node:fs/promises';
    const fs: typeof import('node:fs/promises') = await import(/* @vite-ignore */ fsName);
    const wasmBinary = await fs.readFile(wasmUrl);
    module = await createMorvane({ wasmBinary });
  } else {
    module = await createMorvane({ locateFile: () => wasmUrl.href });
  }
}

/** Loads the module on the first call; every call returns the same promise, failed or not. */
export function dspReady(): Promise<void> {
  ready ??= load();
  return ready;
}

/** The loaded module. Calling an operation before `dspReady` has completed is a programming error. */
export function dsp(): MorvaneModule {
  if (!module) throw new Error('The DSP module is not loaded yet');
  return module;
}

export const frameMagnitudes = (frame: Float32Array): Float32Array => dsp().frameMagnitudes(frame);
export const framePhases = (frame: Float32Array): Float32Array => dsp().framePhases(frame);
export const frameFromSpectrum = (magnitudes: Float32Array, phases: Float32Array, n: number): Float32Array =>
  dsp().frameFromSpectrum(magnitudes, phases, n);
export const bandlimitFrame = (frame: Float32Array, h: number): Float32Array => dsp().bandlimitFrame(frame, h);
export const mipmaps = (frame: Float32Array, levels: number): Float32Array => dsp().mipmaps(frame, levels);
export const mipLength = (n: number, level: number): number => dsp().mipLength(n, level);
