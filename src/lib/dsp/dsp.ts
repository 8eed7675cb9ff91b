// The page's one entry to the DSP module: loading it once, and typed calls that copy in and out. An operation that
// passes its arguments straight through takes the module's own parameter list, declared once in module.d.mts.
import createMorvane, { type DecodedAudio, type MorvaneModule } from './generated/morvane.mjs';

let module: MorvaneModule | undefined;
let ready: Promise<void> | undefined;
let compiled: Promise<WebAssembly.Module | undefined> | undefined;

const wasmUrl = new URL('./generated/morvane.wasm', import.meta.url);
const isNode = typeof process !== 'undefined' && !!process.versions?.node;

/** Compiles the module's code as it streams in, or from its bytes where the response's type refuses streaming. */
async function compileModule(): Promise<WebAssembly.Module> {
  const response = fetch(wasmUrl, { credentials: 'same-origin' });
  try {
    return await WebAssembly.compileStreaming(response);
  } catch (error) {
    // The module's own loader words its fallback this way too.
    console.warn(`wasm streaming compile failed: ${String(error)}; falling back to ArrayBuffer instantiation`);
    return WebAssembly.compile(await (await fetch(wasmUrl, { credentials: 'same-origin' })).arrayBuffer());
  }
}

/**
 * Starts fetching and compiling the module's code without instantiating it, so the compile runs while the page
 * sets up what comes before the module. `dspReady` still loads the module only when it is called; a failed
 * compile here leaves it to load the code the usual way, and report that way's error.
 */
export function prefetchDsp(): void {
  if (isNode || compiled || ready) return;
  compiled = compileModule().catch(() => undefined);
}

async function load(): Promise<void> {
  let loaded: MorvaneModule;
  const code = compiled && (await compiled);
  if (isNode) {
    // Under Node (the unit tests) there is no fetch of file URLs: hand the module its bytes.
    const fsName = 'node:fs/promises';
    const fs: typeof import('node:fs/promises') = await import(/* @vite-ignore */ fsName);
    const wasmBinary = await fs.readFile(wasmUrl);
    loaded = await createMorvane({ wasmBinary });
  } else if (code) {
    // The module waits for the instance it is handed; a failed instantiation has to end the load from here.
    let fail: (error: unknown) => void = () => {};
    const failed = new Promise<never>((_, reject) => (fail = reject));
    loaded = await Promise.race([
      createMorvane({
        locateFile: () => wasmUrl.href,
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(code, imports).then((instance) => receive(instance, code), fail);
          return {};
        },
      }),
      failed,
    ]);
  } else {
    loaded = await createMorvane({ locateFile: () => wasmUrl.href });
  }
  loaded.start();
  module = loaded;
}

/**
 * Loads the module on the first call; every call returns the same promise. A failed load is
 * logged once and stays failed: nothing tries again.
 */
export function dspReady(): Promise<void> {
  ready ??= load().catch((error: unknown) => {
    console.error('The DSP module could not be loaded:', error);
    throw error;
  });
  return ready;
}

/** The loaded module. Calling an operation before `dspReady` has completed is a programming error. */
export function dsp(): MorvaneModule {
  if (!module) throw new Error('The DSP module is not loaded yet');
  return module;
}

/**
 * Runs one module call. An error thrown out of the module abandons the frames between the throw
 * and the page, and with them the part of the module's stack they held; putting the stack
 * pointer back keeps any number of failed calls from using the stack up.
 */
export function dspCall<T>(op: (m: MorvaneModule) => T): T {
  const m = dsp();
  const stack = m.stackSave();
  try {
    return op(m);
  } catch (error) {
    m.stackRestore(stack);
    throw error;
  }
}

/** How the module passes an absent number (2^53 − 1); no valid count or size equals it. */
export const absentNumber = 9007199254740991;

/** A number from the module, or undefined where the module passed the absent number. */
export const optionalNumber = (value: number): number | undefined => (value === absentNumber ? undefined : value);

/** The module's memory in bytes, for log lines. */
export const wasmMemoryBytes = (): number => dspCall((m) => m.wasmMemoryBytes());

// Spectra, band-limiting and mip levels.
export const frameMagnitudes = (...args: Parameters<MorvaneModule['frameMagnitudes']>): Float32Array =>
  dspCall((m) => m.frameMagnitudes(...args));
export const framePhases = (...args: Parameters<MorvaneModule['framePhases']>): Float32Array => dspCall((m) => m.framePhases(...args));
export const frameFromSpectrum = (...args: Parameters<MorvaneModule['frameFromSpectrum']>): Float32Array =>
  dspCall((m) => m.frameFromSpectrum(...args));
export const bandlimitFrame = (...args: Parameters<MorvaneModule['bandlimitFrame']>): Float32Array =>
  dspCall((m) => m.bandlimitFrame(...args));
export const mipmaps = (...args: Parameters<MorvaneModule['mipmaps']>): Float32Array => dspCall((m) => m.mipmaps(...args));
/** The frame's mip set written into the caller's array from `offset`, the same values as `mipmaps`'; nothing new is made. */
export const mipmapsInto = (...args: Parameters<MorvaneModule['mipmapsInto']>): void => dspCall((m) => m.mipmapsInto(...args));
export const mipLength = (...args: Parameters<MorvaneModule['mipLength']>): number => dspCall((m) => m.mipLength(...args));

// Table operations. Tables are flat (frames back to back) with their frame size.
export const interpolateFrames = (...args: Parameters<MorvaneModule['interpolateFrames']>): Float32Array =>
  dspCall((m) => m.interpolateFrames(...args));
export const interpolateAt = (...args: Parameters<MorvaneModule['interpolateAt']>): Float32Array =>
  dspCall((m) => m.interpolateAt(...args));
export const blendFrames = (...args: Parameters<MorvaneModule['blendFrames']>): Float32Array => dspCall((m) => m.blendFrames(...args));
export const normalize = (...args: Parameters<MorvaneModule['normalize']>): Float32Array => dspCall((m) => m.normalize(...args));
export const removeDc = (...args: Parameters<MorvaneModule['removeDc']>): Float32Array => dspCall((m) => m.removeDc(...args));
export const resampleTable = (...args: Parameters<MorvaneModule['resampleTable']>): Float32Array =>
  dspCall((m) => m.resampleTable(...args));
export const alignZeroCrossings = (...args: Parameters<MorvaneModule['alignZeroCrossings']>): Float32Array =>
  dspCall((m) => m.alignZeroCrossings(...args));

/** The plain copy of a decode result that the page keeps; it has no tie to the module. */
export interface DecodedAudioRecord {
  sampleRate: number;
  channels: number;
  /** Some sample's channels differ: `samples`, their mix, has lost what told them apart. */
  channelsDiffer: boolean;
  bitsPerSample: number;
  frameSizeHint?: number;
  surgeFrameSize?: number;
  /** Present for a file whose table shape the decoder accepted. */
  grid?: { cols: number; rows: number; layers: number };
  /** One channel, the file's channels mixed down. */
  samples: Float32Array;
}

// Reads a decode result once, in a fixed order, and releases it even when a read fails.
function copyDecoded(decoded: DecodedAudio): DecodedAudioRecord {
  try {
    const record: DecodedAudioRecord = {
      sampleRate: decoded.sampleRate,
      channels: decoded.channels,
      channelsDiffer: decoded.channelsDiffer,
      bitsPerSample: decoded.bitsPerSample,
      samples: new Float32Array(0),
    };
    const frameSizeHint = optionalNumber(decoded.frameSizeHint);
    if (frameSizeHint !== undefined) record.frameSizeHint = frameSizeHint;
    const surgeFrameSize = optionalNumber(decoded.surgeFrameSize);
    if (surgeFrameSize !== undefined) record.surgeFrameSize = surgeFrameSize;
    const gridCols = optionalNumber(decoded.gridCols);
    if (gridCols !== undefined && gridCols !== 0) {
      record.grid = { cols: decoded.gridCols, rows: decoded.gridRows, layers: decoded.gridLayers };
    }
    // Every read of `samples` copies the whole signal out of the module: read it once, last.
    record.samples = decoded.samples;
    return record;
  } finally {
    decoded.delete();
  }
}

/** A WAV file's audio and wavetable hints; throws the module's error for bytes it cannot read. */
export const decodeWavFile = (bytes: Uint8Array): DecodedAudioRecord => dspCall((m) => copyDecoded(m.decodeWav(bytes)));

/** A Surge ".wt" file's frames, back to back; throws the module's error for bytes it cannot read. */
export const decodeSurgeFile = (bytes: Uint8Array): DecodedAudioRecord => dspCall((m) => copyDecoded(m.decodeSurge(bytes)));

/**
 * A mono WAV file of the flat table at 16 or 24 bits (PCM) or 32 (float); `tag` adds the frame-size
 * chunks, and rows and layers both non-zero add the table's shape.
 */
export const encodeWav = (...args: Parameters<MorvaneModule['encodeWav']>): Uint8Array => dspCall((m) => m.encodeWav(...args));

/** A Surge ".wt" file of the flat table, in 32-bit floats or 16-bit integers. */
export const encodeSurge = (...args: Parameters<MorvaneModule['encodeSurge']>): Uint8Array => dspCall((m) => m.encodeSurge(...args));

// Timbral attributes: numbers 0 to 15 in the module's order.
/** The frame with one attribute applied at `amount` (clamped to −1 … 1); throws "unknown attribute". */
export const applyAttr = (...args: Parameters<MorvaneModule['applyAttr']>): Float32Array => dspCall((m) => m.applyAttr(...args));

/** A flat table of cols × rows × layers frames swept from the seed, column fastest; −1 is an axis without attribute. */
export const propagate = (...args: Parameters<MorvaneModule['propagate']>): Float32Array => dspCall((m) => m.propagate(...args));

// Recordings (mono samples) into frames.
/** The recording's period in samples (fractional), or undefined when it has none in the range. */
export const detectPeriod = (...args: Parameters<MorvaneModule['detectPeriod']>): number | undefined =>
  dspCall((m) => optionalNumber(m.detectPeriod(...args)));
/** frameCount cycles of `period` samples spread over the recording, each resampled to frameSize. */
export const extractCycles = (...args: Parameters<MorvaneModule['extractCycles']>): Float32Array =>
  dspCall((m) => m.extractCycles(...args));
/** frameCount frames rebuilt from the harmonics of windowed spectra spread over the recording. */
export const spectralSnapshots = (...args: Parameters<MorvaneModule['spectralSnapshots']>): Float32Array =>
  dspCall((m) => m.spectralSnapshots(...args));
/** The recording's whole frames of frameSize samples, back to back. */
export const sliceFixed = (...args: Parameters<MorvaneModule['sliceFixed']>): Float32Array => dspCall((m) => m.sliceFixed(...args));

/** The frame sizes the page offers; a table loaded from a file may have any other. */
export const frameSizeChoices: readonly number[] = Object.freeze([256, 512, 1024, 2048, 4096]);

/** The frames back to back in one new array; every frame has the first one's length. */
export function flattenFrames(frames: readonly Float32Array[]): Float32Array {
  const frameLength = frames.length > 0 ? frames[0].length : 0;
  const flat = new Float32Array(frameLength * frames.length);
  frames.forEach((frame, i) => flat.set(frame, i * frameLength));
  return flat;
}

/**
 * The arrays back to back in one new array, each at its own length. `flattenFrames` sizes every slot by the first
 * frame, which would pad or cut a frame of another length without complaint; concatenated as they are, a module
 * call that needs equal lengths sees the mismatch and names it.
 */
export function concatFrames(frames: readonly Float32Array[]): Float32Array {
  const flat = new Float32Array(frames.reduce((sum, f) => sum + f.length, 0));
  let at = 0;
  for (const frame of frames) {
    flat.set(frame, at);
    at += frame.length;
  }
  return flat;
}

/** Copies of the whole frames of `frameSize` samples in a flat array; a partial frame at the end is dropped. */
export function splitFrames(flat: Float32Array, frameSize: number): Float32Array[] {
  // Anything but a positive whole size would step on by nothing (or by a fraction) for ever.
  if (!Number.isInteger(frameSize) || frameSize <= 0) {
    throw new Error(`Can’t split ${flat.length} samples into frames of ${frameSize} samples`);
  }
  const frames: Float32Array[] = [];
  for (let start = 0; start + frameSize <= flat.length; start += frameSize) {
    frames.push(flat.slice(start, start + frameSize));
  }
  return frames;
}
