// The page's DSP helpers through the real WebAssembly module: loading, errors, copies, records.
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import {
  absentNumber,
  alignZeroCrossings,
  applyAttr,
  bandlimitFrame,
  blendFrames,
  decodeSurgeFile,
  decodeWavFile,
  dsp,
  dspReady,
  encodeSurge,
  encodeWav,
  flattenFrames,
  frameFromSpectrum,
  frameMagnitudes,
  framePhases,
  frameSizeChoices,
  interpolateAt,
  interpolateFrames,
  mipLength,
  mipmaps,
  mipmapsInto,
  normalize,
  optionalNumber,
  removeDc,
  resampleTable,
  splitFrames,
  wasmMemoryBytes,
} from './dsp';
import type { DecodedAudio } from './generated/morvane.mjs';

const harmonic = (n: number, k: number, amp: number, phase = 0) =>
  Float32Array.from({ length: n }, (_, t) => amp * Math.cos((2 * Math.PI * k * t) / n + phase));

beforeAll(() => dspReady());

describe('spectral exports', () => {
  it('dspReady hands out one promise', () => {
    expect(dspReady()).toBe(dspReady());
  });

  it('frameMagnitudes and framePhases follow the spectrum convention', () => {
    const sine = harmonic(16, 3, 0.5, -Math.PI / 2);
    const mags = frameMagnitudes(sine);
    const phases = framePhases(sine);
    expect(mags).toBeInstanceOf(Float32Array);
    expect(mags.length).toBe(8);
    expect(mags[3]).toBeCloseTo(0.5, 6);
    expect(phases[3]).toBeCloseTo(-Math.PI / 2, 5);
  });

  it('frameFromSpectrum gives sine phase when phases are missing', () => {
    const frame = frameFromSpectrum(new Float32Array([0, 1]), new Float32Array(0), 8);
    expect(Array.from(frame)).toEqual(Array.from({ length: 8 }, (_, t) => expect.closeTo(Math.sin((2 * Math.PI * t) / 8), 6)));
  });

  it('bandlimitFrame removes the Nyquist bin below half the length', () => {
    const alternating = new Float32Array([1, -1, 1, -1, 1, -1, 1, -1]);
    expect(Math.max(...bandlimitFrame(alternating, 3).map(Math.abs))).toBeLessThan(1e-6);
  });

  it('mipLength and mipmaps give the level lengths of a 2048-sample frame', () => {
    const lengths = Array.from({ length: 11 }, (_, k) => mipLength(2048, k));
    expect(lengths).toEqual([2048, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 8]);
    expect(mipmaps(harmonic(2048, 5, 1), 11).length).toBe(6144);
    expect(mipLength(0xffffffff, 0)).toBe(0xffffffff); // unsigned results stay unsigned
  });

  it('returns arrays the caller owns', () => {
    const frame = harmonic(64, 2, 1);
    const a = mipmaps(frame, 3);
    const b = mipmaps(frame, 3);
    a.fill(7);
    expect(b[0]).toBeCloseTo(frame[0], 5);
  });
});

describe('mip sets into the caller’s array', () => {
  // Sentinels on both sides show what a call wrote; a ramp makes every level differ from its neighbours.
  const sentinel = -9;
  const ramp = (n: number) => Float32Array.from({ length: n }, (_, t) => ((t * 37) % n) / n - 0.5 + 0.1 * Math.sin(t));
  const levelsOf = (n: number) => (n < 8 ? 2 : Math.floor(Math.log2(n / 2)) + 1);

  it.each([2048, 600, 257, 8, 5, 4, 1])('writes the same values as mipmaps for %i samples, from an offset', (n) => {
    const frame = ramp(n);
    const set = mipmaps(frame, levelsOf(n));
    const out = new Float32Array(set.length + 10).fill(sentinel);
    mipmapsInto(frame, levelsOf(n), out, 7);
    expect(Array.from(out.subarray(0, 7))).toEqual(Array(7).fill(sentinel));
    // Bit for bit: the same floats, not merely close ones.
    expect(new Uint32Array(out.buffer, 7 * 4, set.length)).toEqual(new Uint32Array(set.buffer));
    expect(Array.from(out.subarray(7 + set.length))).toEqual([sentinel, sentinel, sentinel]);
  });

  it('fills one buffer with many frames’ sets, each where it was asked to go', () => {
    const frames = [ramp(256), ramp(256).reverse(), ramp(256).map((v) => -v)];
    const size = mipmaps(frames[0], 8).length;
    const out = new Float32Array(frames.length * size);
    // Out of order, so that no call can lean on the one before.
    for (const i of [2, 0, 1]) mipmapsInto(frames[i], 8, out, i * size);
    frames.forEach((frame, i) => expect(out.subarray(i * size, (i + 1) * size)).toEqual(mipmaps(frame, 8)));
  });

  it('leaves the caller’s arrays apart from the module: the frame unchanged, no view kept', () => {
    const frame = ramp(64);
    const copy = frame.slice();
    const out = new Float32Array(mipmaps(frame, 6).length);
    mipmapsInto(frame, 6, out, 0);
    const first = out.slice();
    mipmapsInto(ramp(64).reverse(), 6, new Float32Array(out.length), 0);
    expect(frame).toEqual(copy);
    expect(out).toEqual(first);
  });

  it('writes nothing for no levels or an empty frame, even at the very end of the array', () => {
    const out = new Float32Array(4).fill(sentinel);
    mipmapsInto(ramp(64), 0, out, 4);
    mipmapsInto(new Float32Array(0), 11, out, 4);
    expect(Array.from(out)).toEqual(Array(4).fill(sentinel));
  });

  it.each<[string, number, number, number, string]>([
    [
      'an array one sample short',
      11,
      6143,
      0,
      'invalid argument: 11 levels of a 2048-sample frame take 6144 samples, more than the 6143 after offset 0',
    ],
    [
      'an offset that leaves too little',
      11,
      6144,
      1,
      'invalid argument: 11 levels of a 2048-sample frame take 6144 samples, more than the 6143 after offset 1',
    ],
    ['an offset past the end', 11, 6144, 6145, 'invalid argument: offset 6145 is past the end of a 6144-sample array'],
    [
      'a detached array',
      11,
      -6144,
      0,
      'invalid argument: 11 levels of a 2048-sample frame take 6144 samples, more than the 0 after offset 0',
    ],
    ['a negative count', -1, 6144, 0, 'invalid argument: level count must be a whole number from 0 to 4294967295, not -1'],
    ['a fractional count', 9.5, 6144, 0, 'invalid argument: level count must be a whole number from 0 to 4294967295, not 9.5'],
    ['a count that is no number', NaN, 6144, 0, 'invalid argument: level count must be a whole number from 0 to 4294967295, not NaN'],
    [
      'a count past 2^32 − 1',
      2 ** 32,
      6144,
      0,
      'invalid argument: level count must be a whole number from 0 to 4294967295, not 4294967296',
    ],
    ['a negative offset', 11, 6144, -1, 'invalid argument: offset must be a whole number from 0 to 4294967295, not -1'],
    ['a fractional offset', 11, 6144, 0.5, 'invalid argument: offset must be a whole number from 0 to 4294967295, not 0.5'],
    [
      'more levels than any array holds',
      4294967295,
      6144,
      0,
      'invalid argument: 4294967295 levels of a 2048-sample frame take 34359744416 samples, more than the 6144 after offset 0',
    ],
  ])('%s throws and writes nothing', (_, count, length, offset, message) => {
    // −1 stands for an array whose buffer went to another thread, as the engine's buffers do once sent.
    const out = new Float32Array(Math.abs(length)).fill(sentinel);
    if (length < 0) structuredClone(out.buffer, { transfer: [out.buffer] });
    expect(() => mipmapsInto(ramp(2048), count, out, offset)).toThrow(new Error(message));
    if (length >= 0) expect(out.every((v) => v === sentinel)).toBe(true);
  });
});

// --- loading ------------------------------------------------------------------------------------

describe('loading', () => {
  const generated = './generated/morvane.mjs';
  type Factory = typeof import('./generated/morvane.mjs').default;

  // A fresh copy of the helpers whose module factory is `factory`, so each case starts unloaded.
  async function helpersWith(factory: Factory) {
    vi.resetModules();
    vi.doMock(generated, () => ({ default: factory }));
    try {
      return await import('./dsp');
    } finally {
      vi.doUnmock(generated);
    }
  }

  it('starts one load for any number of callers and starts the module once', async () => {
    const real = (await vi.importActual<{ default: Factory }>(generated)).default;
    const starts: number[] = [];
    const factory = vi.fn<Factory>(async (options) => {
      const m = await real(options);
      const start = m.start.bind(m);
      m.start = () => {
        starts.push(1);
        start();
      };
      return m;
    });
    const helpers = await helpersWith(factory);
    expect(() => helpers.dsp()).toThrow('The DSP module is not loaded yet');
    const first = helpers.dspReady();
    expect(helpers.dspReady()).toBe(first);
    await first;
    await helpers.dspReady();
    expect(factory).toHaveBeenCalledTimes(1);
    expect(starts).toHaveLength(1);
    expect(helpers.wasmMemoryBytes()).toBeGreaterThan(0);
  });

  it('keeps a failed load failed, logs it once and never retries', async () => {
    const failure = new Error('no module here');
    const factory = vi.fn<Factory>(() => Promise.reject(failure));
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const helpers = await helpersWith(factory);
      await expect(helpers.dspReady()).rejects.toBe(failure);
      await expect(helpers.dspReady()).rejects.toBe(failure);
      expect(factory).toHaveBeenCalledTimes(1);
      expect(consoleError).toHaveBeenCalledTimes(1);
      expect(consoleError.mock.calls[0]).toContain(failure);
      expect(() => helpers.dsp()).toThrow('The DSP module is not loaded yet');
    } finally {
      consoleError.mockRestore();
    }
  });
});

// --- fixtures -----------------------------------------------------------------------------------

const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
const u16 = (v: number) => [v & 0xff, (v >> 8) & 0xff];
const u32 = (v: number) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];
const floatBytes = (samples: number[]) => Array.from(new Uint8Array(new Float32Array(samples).buffer));
const chunk = (id: string, body: number[]) => [...ascii(id), ...u32(body.length), ...body, ...(body.length % 2 ? [0] : [])];

/** A mono WAV file of 32-bit float samples (or another format tag), with extra chunks before "data". */
function wavFile(samples: number[], extra: number[][] = [], formatTag = 3): Uint8Array {
  const fmt = chunk('fmt ', [...u16(formatTag), ...u16(1), ...u32(48000), ...u32(192000), ...u16(4), ...u16(32)]);
  const body = [...ascii('WAVE'), ...fmt, ...extra.flat(), ...chunk('data', floatBytes(samples))];
  return new Uint8Array([...ascii('RIFF'), ...u32(body.length), ...body]);
}

const wt3d = (frameSize: number, cols: number, rows: number, layers: number) =>
  chunk('wt3d', [1, frameSize, cols, rows, layers, 0, 0].flatMap(u32));

function surgeFile(frameSize: number, frames: number[]): Uint8Array {
  const count = frameSize === 0 ? 0 : frames.length / frameSize;
  return new Uint8Array([...ascii('vawt'), ...u32(frameSize), ...u16(count), ...u16(0), ...floatBytes(frames)]);
}

// Node hides the garbage collector; the flag gives it to a context made while it is set.
function collector(): () => void {
  setFlagsFromString('--expose-gc');
  try {
    return runInNewContext('gc') as () => void;
  } finally {
    setFlagsFromString('--no-expose-gc');
  }
}

const ramp = (n: number, from = 0) => Float32Array.from({ length: n }, (_, i) => from + i / n);

// --- errors -------------------------------------------------------------------------------------

describe('errors at the boundary', () => {
  const four = new Float32Array(4);
  const five = new Float32Array(5);
  it.each<[string, () => unknown, string]>([
    [
      'a malformed table',
      () => normalize(new Float32Array(10), 4, true, 1),
      'invalid argument: 10 samples is not a whole number of 4-sample frames',
    ],
    ['a frame size of 0', () => removeDc(new Float32Array(0), 0), 'invalid argument: frame size must be > 0'],
    ['a weight count off', () => blendFrames(new Float32Array(12), 4, new Float32Array(2), false), 'need one weight per frame'],
    ['frames of two lengths', () => interpolateFrames(four, five, 2, true), 'frames must share a length'],
    [
      'frames of two lengths at positions',
      () => interpolateAt(four, five, new Float32Array([0.5]), false),
      'frames must share a length',
    ],
    ['bytes that are no WAV file', () => decodeWavFile(new Uint8Array(ascii('RIFX0000WAVE'))), 'invalid format: not a RIFF/WAVE file'],
    ['a WAV format it cannot read', () => decodeWavFile(wavFile([0, 0], [], 2)), 'unsupported: WAV format tag 0x2'],
    ['a Surge file of frame size 0', () => decodeSurgeFile(surgeFile(0, [])), 'invalid argument: frame size must be > 0'],
    // The codec's depth is 8 bits wide; a wider number must not wrap into a valid depth.
    [
      'a bit depth of 272',
      () => encodeWav(new Float32Array(4), 4, 44100, 272, false, 0, 0),
      'invalid argument: unsupported bit depth 272',
    ],
    // The encoder checks the table and its shape before the depth, however wide the depth.
    [
      'a bit depth of 272 on a malformed table',
      () => encodeWav(new Float32Array(10), 4, 44100, 272, false, 0, 0),
      'invalid argument: 10 samples is not a whole number of 4-sample frames',
    ],
    [
      'a bit depth of 272 on a table its shape does not fill',
      () => encodeWav(new Float32Array(12), 4, 44100, 272, false, 2, 1),
      "invalid argument: 3 frames don't fill 2 rows x 1 layers",
    ],
    // Negative counts wrap as in a release build of the module, whatever build is loaded.
    [
      'a count of −1',
      () => interpolateFrames(four, four, -1, false),
      'invalid argument: 4294967295 frames of 4 samples are more than the module can hold',
    ],
  ])('%s throws an Error with the exact message', (_, call, message) => {
    let thrown: unknown;
    try {
      call();
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(Error);
    expect((thrown as Error).message).toBe(message);
  });

  it('leaves the module whole after any number of failures', () => {
    const probe = dsp() as unknown as { count_emval_handles(): number };
    const stack = dsp().stackSave();
    const handles = probe.count_emval_handles();
    // One failing call of each kind of check, each with arrays the module must let go of.
    const failing: [string, () => unknown][] = [
      ['normalize', () => normalize(new Float32Array(10), 4, false, 1)],
      ['decodeWavFile', () => decodeWavFile(new Uint8Array(4))],
      ['interpolateAt', () => interpolateAt(new Float32Array(4), new Float32Array(5), new Float32Array(1), true)],
      ['blendFrames', () => blendFrames(new Float32Array(8), 4, new Float32Array(3), false)],
      ['applyAttr', () => applyAttr(new Float32Array(8), 16, 0.5)],
      ['encodeWav', () => encodeWav(new Float32Array(4), 4, 44100, 272, false, 0, 0)],
      ['mipmapsInto', () => mipmapsInto(new Float32Array(8), 3, new Float32Array(15), 0)],
    ];
    for (let i = 0; i < 200; i++) {
      for (const [name, call] of failing) expect(call, name).toThrow();
    }
    expect(dsp().stackSave()).toBe(stack);
    expect(probe.count_emval_handles()).toBe(handles);
    expect(Array.from(normalize(new Float32Array([0.5, -0.25]), 2, true, 1))).toEqual([1, -0.5]);
  });

  it('reports an internal fault once, as a runtime error without an input-error prefix', () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      dsp().start(); // a second start installs nothing more
      // Just under the module's size limit, so the request reaches the allocator, which cannot
      // find 2 GiB and fails: a fault, not bad input.
      let thrown: unknown;
      try {
        interpolateFrames(new Float32Array(2), new Float32Array(2), 268435455, false);
      } catch (error) {
        thrown = error;
      }
      expect(thrown).toBeInstanceOf(WebAssembly.RuntimeError);
      const message = (thrown as Error).message;
      expect(message).toContain('interpolateFrames');
      expect(message).not.toMatch(/^(invalid format|unsupported|invalid argument): /);
      expect(consoleError).toHaveBeenCalledTimes(1);
      expect(String(consoleError.mock.calls[0][0])).toMatch(/fault in interpolateFrames: std::bad_alloc[\s\S]*\bat\b/);
    } finally {
      consoleError.mockRestore();
    }
    const after = interpolateFrames(new Float32Array(2), new Float32Array([1, 1]), 1, false);
    expect(after).toEqual(new Float32Array([0.5, 0.5]));
  });
});

// --- decode records -----------------------------------------------------------------------------

describe('decode records', () => {
  it('copies a WAV file with an accepted shape, grid included', () => {
    const samples = Array.from(ramp(8));
    const record = decodeWavFile(wavFile(samples, [wt3d(2, 2, 1, 2)]));
    expect(record).toEqual({
      sampleRate: 48000,
      channels: 1,
      channelsDiffer: false,
      bitsPerSample: 32,
      frameSizeHint: 2,
      grid: { cols: 2, rows: 1, layers: 2 },
      samples: new Float32Array(samples),
    });
  });

  it('leaves out what a plain WAV file does not declare', () => {
    const record = decodeWavFile(wavFile([0.25, -0.5]));
    expect(record).toEqual({
      sampleRate: 48000,
      channels: 1,
      channelsDiffer: false,
      bitsPerSample: 32,
      samples: new Float32Array([0.25, -0.5]),
    });
    expect('grid' in record || 'frameSizeHint' in record || 'surgeFrameSize' in record).toBe(false);
  });

  it('copies a Surge file with its fixed format and no grid', () => {
    const record = decodeSurgeFile(surgeFile(4, [0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5]));
    expect(record).toEqual({
      sampleRate: 44100,
      channels: 1,
      channelsDiffer: false,
      bitsPerSample: 32,
      frameSizeHint: 4,
      surgeFrameSize: 4,
      samples: new Float32Array([0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5]),
    });
  });

  it('reads back what the encoders wrote', () => {
    const table = ramp(16, -0.5);
    expect(decodeWavFile(encodeWav(table, 4, 44100, 32, true, 2, 1))).toEqual({
      sampleRate: 44100,
      channels: 1,
      channelsDiffer: false,
      bitsPerSample: 32,
      frameSizeHint: 4,
      surgeFrameSize: 4,
      grid: { cols: 2, rows: 2, layers: 1 },
      samples: table,
    });
    const surge = decodeSurgeFile(encodeSurge(table, 8, false));
    expect([surge.frameSizeHint, surge.samples]).toEqual([8, table]);
  });

  it('releases the module object it copied', () => {
    const decode = dsp().decodeWav.bind(dsp());
    let made: (DecodedAudio & { isDeleted(): boolean }) | undefined;
    const spy = vi.spyOn(dsp(), 'decodeWav').mockImplementation((bytes) => {
      made = decode(bytes) as DecodedAudio & { isDeleted(): boolean };
      return made;
    });
    try {
      decodeWavFile(wavFile([0.5]));
    } finally {
      spy.mockRestore();
    }
    expect(made?.isDeleted()).toBe(true);
  });

  it('leaves a decode result the page drops to the garbage collector', async () => {
    const collect = collector();
    // 8 MB of samples per result: 32 dropped results would hold 256 MB if nothing released them.
    const file = encodeWav(new Float32Array(1 << 21), 2048, 44100, 32, false, 0, 0);
    const before = wasmMemoryBytes();
    for (let i = 0; i < 32; i++) {
      expect(dsp().decodeWav(file).sampleRate).toBe(44100);
      collect();
      // The finalizers run in a task of their own after the collection.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    // Released results leave their room to the next; a few results' worth of growth at most.
    expect(wasmMemoryBytes() - before).toBeLessThan(64 << 20);
  });

  /** A stand-in decode result that logs every read and whose `failOn` accessor throws. */
  function fakeDecoded(values: Record<string, number | boolean>, failOn?: string) {
    const reads: string[] = [];
    const fake = new Proxy(
      { delete: () => reads.push('delete') },
      {
        get(target, key: string) {
          if (key === 'delete') return target.delete;
          reads.push(key);
          if (key === failOn) throw new Error(`cannot read ${key}`);
          return key === 'samples' ? new Float32Array([1, 2]) : values[key];
        },
      },
    );
    return { fake: fake as unknown as DecodedAudio, reads };
  }

  it.each([
    ['decodeWavFile', 'decodeWav', decodeWavFile],
    ['decodeSurgeFile', 'decodeSurge', decodeSurgeFile],
  ] as const)('%s reads in order, reads the grid only when gridCols is set, and always releases', (_, op, helper) => {
    const base = {
      sampleRate: 1,
      channels: 2,
      channelsDiffer: true,
      bitsPerSample: 16,
      frameSizeHint: absentNumber,
      surgeFrameSize: 8,
    };
    const cases = [
      { gridCols: 3, expectGrid: true },
      { gridCols: 0, expectGrid: false },
      { gridCols: absentNumber, expectGrid: false },
    ];
    for (const { gridCols, expectGrid } of cases) {
      const { fake, reads } = fakeDecoded({ ...base, gridCols, gridRows: 2, gridLayers: 1 });
      const spy = vi.spyOn(dsp(), op).mockReturnValue(fake);
      try {
        const record = helper(new Uint8Array(0));
        expect(record.grid).toEqual(expectGrid ? { cols: 3, rows: 2, layers: 1 } : undefined);
        expect(record.frameSizeHint).toBeUndefined();
        expect(record.surgeFrameSize).toBe(8);
      } finally {
        spy.mockRestore();
      }
      const head = ['sampleRate', 'channels', 'channelsDiffer', 'bitsPerSample', 'frameSizeHint', 'surgeFrameSize', 'gridCols'];
      const grid = expectGrid ? ['gridCols', 'gridRows', 'gridLayers'] : [];
      expect(reads).toEqual([...head, ...grid, 'samples', 'delete']);
    }
    for (const failOn of ['channels', 'samples']) {
      const { fake, reads } = fakeDecoded({ ...base, gridCols: 0 }, failOn);
      const spy = vi.spyOn(dsp(), op).mockReturnValue(fake);
      try {
        expect(() => helper(new Uint8Array(0))).toThrow(`cannot read ${failOn}`);
      } finally {
        spy.mockRestore();
      }
      expect(reads.at(-1)).toBe('delete');
    }
  });
});

describe('absent numbers', () => {
  it.each([
    [absentNumber, undefined],
    [0, 0],
    [2048, 2048],
    [absentNumber - 1, absentNumber - 1],
  ])('%d comes out as %s', (value, expected) => {
    expect(optionalNumber(value)).toBe(expected);
  });
});

// --- table operations -----------------------------------------------------------------------------

describe('table operations through the boundary', () => {
  it.each<[string, () => Float32Array, number[]]>([
    ['normalize', () => normalize(new Float32Array([0.5, -0.25]), 2, true, 1), [1, -0.5]],
    ['removeDc', () => removeDc(new Float32Array([1, 2, 3, 4]), 4), [-1.5, -0.5, 0.5, 1.5]],
    [
      'alignZeroCrossings',
      () => alignZeroCrossings(new Float32Array([0.5, -0.2, -0.1, 0.3, 0.4, -0.5, 0.2, 0.1]), 8),
      [0.2, 0.1, 0.5, -0.2, -0.1, 0.3, 0.4, -0.5],
    ],
    ['blendFrames', () => blendFrames(new Float32Array([1, 1, 2, 2, 3, 3]), 2, new Float32Array([1, 1, 2]), false), [2.25, 2.25]],
    [
      'interpolateFrames',
      () => interpolateFrames(new Float32Array([0, 0]), new Float32Array([1, 1]), 3, false),
      [0.25, 0.25, 0.5, 0.5, 0.75, 0.75],
    ],
    [
      'interpolateAt',
      () => interpolateAt(new Float32Array([0]), new Float32Array([1]), new Float32Array([2, 0.5, -1]), false),
      [1, 0.5, 0],
    ],
    ['resampleTable to the same size', () => resampleTable(new Float32Array([0.1, 0.2, 0.3, 0.4]), 2, 2), [0.1, 0.2, 0.3, 0.4]],
  ])('%s', (_, call, expected) => {
    const result = call();
    expect(result).toBeInstanceOf(Float32Array);
    expect(Array.from(result)).toEqual(expected.map((v) => expect.closeTo(v, 6)));
  });

  it('resampleTable changes every frame to the new size', () => {
    expect(resampleTable(new Float32Array(8), 4, 8).length).toBe(16);
  });

  it('copies in and out: the caller’s arrays and the results stay apart', () => {
    const table = ramp(8, -0.5);
    const before = table.slice();
    const calls: [string, () => Float32Array][] = [
      ['normalize', () => normalize(table, 4, true, 1)],
      ['removeDc', () => removeDc(table, 4)],
      ['alignZeroCrossings', () => alignZeroCrossings(table, 4)],
      ['resampleTable', () => resampleTable(table, 4, 4)],
      ['blendFrames', () => blendFrames(table, 4, new Float32Array([1, 1]), true)],
      ['interpolateFrames', () => interpolateFrames(table.subarray(0, 4), table.subarray(4), 2, true)],
    ];
    for (const [name, call] of calls) {
      const result = call();
      const kept = result.slice();
      expect(table, name).toEqual(before);
      expect(result.buffer, name).not.toBe(table.buffer);
      table.fill(9); // a change to the input after the call reaches no result
      expect(result, name).toEqual(kept);
      table.set(before);
    }
  });
});

// --- frame lists --------------------------------------------------------------------------------

describe('frame lists', () => {
  it('offers the five frame sizes in order', () => {
    expect(frameSizeChoices).toEqual([256, 512, 1024, 2048, 4096]);
  });

  it.each([
    ['whole frames', 8, 4, 2],
    ['a partial tail dropped', 10, 4, 2],
    ['shorter than a frame', 3, 4, 0],
    ['empty', 0, 4, 0],
  ])('splitFrames: %s', (_, length, size, count) => {
    const flat = ramp(length);
    const frames = splitFrames(flat, size);
    expect(frames.length).toBe(count);
    frames.forEach((frame, i) => expect(frame).toEqual(flat.slice(i * size, (i + 1) * size)));
    flat.fill(0); // the frames are copies, not views of the flat array
    frames.forEach((frame, i) => expect(frame[0]).toBeCloseTo((i * size) / length, 6));
  });

  it.each([0, -4, 2.5, Number.NaN])('splitFrames refuses a frame size of %d instead of looping', (size) => {
    const message = `Can’t split 8 samples into frames of ${size} samples`;
    expect(() => splitFrames(new Float32Array(8), size)).toThrow(message);
  });

  it('flattenFrames puts the frames back to back, and splitFrames undoes it', () => {
    expect(flattenFrames([])).toEqual(new Float32Array(0));
    const frames = [ramp(256, 0), ramp(256, 1), ramp(256, 2)];
    const flat = flattenFrames(frames);
    expect(flat.length).toBe(768);
    expect(flat.subarray(256, 512)).toEqual(frames[1]);
    expect(splitFrames(flat, 256)).toEqual(frames);
  });
});
