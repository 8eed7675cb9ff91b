// Export targets: frame counts, shapes, names, compatibility texts and the bytes each target gets,
// through the real DSP module.
import { beforeAll, describe, expect, it } from 'vitest';
import { decodeWavFile, dspReady, encodeSurge, encodeWav, flattenFrames } from '../dsp/dsp';
import { checkCompatibility, detectFrameSize, readTableFileInfo, type TableFileInfo } from './deviceFiles';
import {
  convertForDevice,
  deviceFileName,
  encodeForDevice,
  interpolateFrameCount,
  pickFramesEvenly,
  resampleVolume,
  targetFrameCount,
} from './deviceConversion';
import { deviceProfiles, getDeviceProfile, type DeviceProfile } from './deviceProfiles';
import { packSphere, sphereBrowseOrder, unpackSphere } from './sphere';

beforeAll(() => dspReady());

const profile = (id: string): DeviceProfile => {
  const p = getDeviceProfile(id);
  if (!p) throw new Error(`no profile ${id}`);
  return p;
};

/** n frames of `size` samples; frame i is a sine at harmonic 1 scaled by (i + 1)/n, so frames differ. */
function table(n: number, size = 2048): Float32Array[] {
  return Array.from({ length: n }, (_, i) =>
    Float32Array.from({ length: size }, (_, t) => (0.9 * (i + 1) * Math.sin((2 * Math.PI * t) / size)) / n),
  );
}

/** Chunks of a RIFF/WAVE file, walked independently of the module's decoder. */
function riffChunks(bytes: Uint8Array): Map<string, DataView> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  expect(tag(0)).toBe('RIFF');
  expect(tag(8)).toBe('WAVE');
  const chunks = new Map<string, DataView>();
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = view.getUint32(at + 4, true);
    chunks.set(tag(at), new DataView(bytes.buffer, bytes.byteOffset + at + 8, size));
    at += 8 + size + (size & 1);
  }
  return chunks;
}

const info = (over: Partial<TableFileInfo>): TableFileInfo => ({
  length: 2048 * 64,
  frameSize: null,
  surgeFrameSize: null,
  bits: 16,
  sampleRate: 44100,
  channels: 1,
  ...over,
});

describe('device profiles', () => {
  it('lists the nineteen targets in order, with unique ids', () => {
    expect(deviceProfiles.map((p) => p.id)).toEqual([
      'disting-nt',
      'disting-ex',
      'deluge',
      'serum',
      'vital',
      'surge-xt',
      'bitwig',
      'ableton',
      'phase-plant',
      'pigments',
      'hive',
      'modwave',
      'microfreak',
      'iridium',
      'fireball',
      'waveedit',
      'piston-honda',
      'swn',
      'polyend-tracker',
    ]);
    expect(getDeviceProfile('nope')).toBeUndefined();
  });

  // Frames each target receives for a table of 1, 10, 64, 100 and 300 frames.
  it.each([
    ['disting-nt', [1, 10, 64, 100, 300]],
    ['disting-ex', [1, 10, 64, 100, 300]],
    ['deluge', [1, 10, 64, 100, 300]],
    ['serum', [1, 10, 64, 100, 256]],
    ['vital', [1, 10, 64, 100, 256]],
    ['surge-xt', [1, 10, 64, 100, 300]],
    ['bitwig', [1, 10, 64, 100, 256]],
    ['ableton', [2, 10, 64, 100, 256]],
    ['phase-plant', [256, 256, 256, 256, 256]],
    ['pigments', [1, 10, 64, 100, 256]],
    ['hive', [1, 10, 64, 100, 256]],
    ['modwave', [1, 10, 64, 64, 64]],
    ['microfreak', [1, 10, 32, 32, 32]],
    ['iridium', [1, 10, 64, 100, 128]],
    ['fireball', [256, 256, 256, 256, 256]],
    ['waveedit', [1, 64, 64, 64, 64]],
    ['piston-honda', [512, 512, 512, 512, 512]],
    ['swn', [27, 27, 27, 27, 27]],
    ['polyend-tracker', [1, 10, 64, 100, 256]],
  ])('%s receives %j frames', (id, expected) => {
    const p = profile(id);
    const counts = [1, 10, 64, 100, 300];
    expect(counts.map((n) => targetFrameCount(n, p))).toEqual(expected);
    // The conversion itself lands on the same counts.
    expect(counts.map((n) => convertForDevice(table(n, 64), p).frames.length)).toEqual(expected);
  });

  // Frame size and bit depth of what each target's file holds, read back through the decoders.
  it.each([
    ['disting-nt', 2048, 32],
    ['disting-ex', 2048, 32],
    ['deluge', 2048, 24],
    ['serum', 2048, 32],
    ['vital', 2048, 16],
    ['surge-xt', 2048, 32],
    ['bitwig', 2048, 16],
    ['ableton', 1024, 16],
    ['phase-plant', 2048, 16],
    ['pigments', 2048, 16],
    ['hive', 2048, 16],
    ['modwave', 2048, 32],
    ['microfreak', 2048, 16],
    ['iridium', 2048, 16],
    ['fireball', 2048, 16],
    ['waveedit', 256, 16],
    ['piston-honda', 256, 16],
    ['swn', 512, 16],
    ['polyend-tracker', 2048, 16],
  ])('%s writes %i-sample frames at %i bits', (id, size, bits) => {
    const p = profile(id);
    const files = encodeForDevice(table(64), 'Test', p);
    expect(convertForDevice(table(64), p).size).toBe(size);
    for (const file of files) {
      const fileInfo = readTableFileInfo(file.bytes, file.path);
      expect(fileInfo.bits).toBe(bits);
      expect(fileInfo.sampleRate).toBe(44100);
      expect(fileInfo.channels).toBe(1);
      expect(fileInfo.length % size).toBe(0);
    }
  });

  it.each(deviceProfiles.map((p) => [p.id, p] as const))('%s reads its own export as valid', (_, p) => {
    for (const n of [1, 64, 300]) {
      for (const file of encodeForDevice(table(n), 'Test', p)) {
        const check = checkCompatibility(readTableFileInfo(file.bytes, file.path), file.path, p);
        expect({ n, path: file.path, ...check }).toEqual({ n, path: file.path, status: 'valid', issues: [] });
      }
    }
  });
});

describe('conversion', () => {
  it('picks Serum’s 256 of 300 frames evenly, unmixed, first and last included', () => {
    const frames = table(300);
    const picked = convertForDevice(frames, profile('serum')).frames;
    expect(picked).toHaveLength(256);
    picked.forEach((f, i) => expect(f).toBe(frames[Math.round((i * 299) / 255)]));
    expect(picked[0]).toBe(frames[0]);
    expect(picked[255]).toBe(frames[299]);
    expect(pickFramesEvenly(frames.slice(0, 3), 5)).toEqual(frames.slice(0, 3));
  });

  it.each([100, 300])('interpolates %i frames to exactly 256 for Phase Plant and fireball', (n) => {
    // Frame i holds the constant i: every output sample shows its position exactly.
    const frames = Array.from({ length: n }, (_, i) => new Float32Array(4).fill(i));
    for (const id of ['phase-plant', 'fireball']) {
      const out = convertForDevice(frames, { ...profile(id), frameSizes: [4] }).frames;
      expect(out).toHaveLength(256);
      out.forEach((f, r) => expect(f[0]).toBeCloseTo((r * (n - 1)) / 255, 4));
    }
  });

  it('interpolateFrameCount keeps exact positions as the source frames themselves', () => {
    const frames = table(5, 4);
    const out = interpolateFrameCount(frames, 9);
    expect(out[0]).toBe(frames[0]);
    expect(out[2]).toBe(frames[1]);
    expect(out[8]).toBe(frames[4]);
    expect(interpolateFrameCount([frames[0]], 3)).toEqual([frames[0], frames[0], frames[0]]);
  });

  it('resamples one 2048-sample frame for Ableton Wavetable into two identical 1024-sample frames', () => {
    const { frames, size } = convertForDevice(table(1), profile('ableton'));
    expect(size).toBe(1024);
    expect(frames).toHaveLength(2);
    expect(frames[0]).toBe(frames[1]);
    expect(frames[0][256]).toBeCloseTo(0.9, 5); // the sine's peak, a quarter into the cycle
  });

  it('keeps WaveEdit banks at 1 or 64 waves of 256 samples', () => {
    const wave = profile('waveedit');
    expect(convertForDevice(table(1, 256), wave).frames).toHaveLength(1);
    const grid = table(64, 256);
    expect(convertForDevice(grid, wave, { cols: 4, rows: 16, layers: 1 }).frames).toEqual(grid);
    expect(convertForDevice(table(10, 256), wave).frames).toHaveLength(64);
    expect(convertForDevice(table(3, 2048), wave).size).toBe(256);
  });

  it('spreads the Piston Honda card set over 1.wav–8.wav', () => {
    const p = profile('piston-honda');
    const row = encodeForDevice(table(64, 256), 'My Table', p);
    expect(row.map((f) => f.path)).toEqual(['1.wav', '2.wav', '3.wav', '4.wav', '5.wav', '6.wav', '7.wav', '8.wav']);
    for (const f of row) expect(readTableFileInfo(f.bytes, f.path).length).toBe(64 * 256);

    const cube = table(512, 4);
    const same = convertForDevice(cube, { ...p, frameSizes: [4] }, { cols: 8, rows: 8, layers: 8 }).frames;
    same.forEach((f, i) => expect(f).toBe(cube[i]));

    // Layer z of a full cube holds the level (z + 1)/10 throughout, so each file shows which layer it got.
    const layered = Array.from({ length: 512 }, (_, i) => new Float32Array(256).fill((Math.floor(i / 64) + 1) / 10));
    const files = encodeForDevice(layered, 'Cube', p, { cols: 8, rows: 8, layers: 8 });
    files.forEach((f, z) => {
      const samples = decodeWavFile(f.bytes).samples;
      expect({ path: f.path, length: samples.length }).toEqual({ path: `${z + 1}.wav`, length: 64 * 256 });
      expect(Math.min(...samples)).toBeCloseTo((z + 1) / 10, 3);
      expect(Math.max(...samples)).toBeCloseTo((z + 1) / 10, 3);
    });
  });

  it('resamples a 4 × 4 × 4 volume trilinearly to 8 × 8 × 8', () => {
    // Frame value = x + 10·y + 100·z: trilinear resampling of a linear field is exact.
    const from = { cols: 4, rows: 4, layers: 4 };
    const frames: Float32Array[] = [];
    for (let z = 0; z < 4; z++)
      for (let y = 0; y < 4; y++) for (let x = 0; x < 4; x++) frames.push(new Float32Array(2).fill(x + 10 * y + 100 * z));
    const p = { ...profile('piston-honda'), frameSizes: [2] };
    const out = convertForDevice(frames, p, from).frames;
    expect(out).toHaveLength(512);
    for (const [x, y, z] of [
      [0, 0, 0],
      [7, 7, 7],
      [3, 5, 2],
      [1, 0, 6],
    ]) {
      const expected = ((x + 10 * y + 100 * z) * 3) / 7;
      expect(out[(z * 8 + y) * 8 + x][0]).toBeCloseTo(expected, 4);
    }
    expect(() => resampleVolume(frames.slice(1), from, from)).toThrow('Can’t resample 63 frames as a 4 × 4 × 4 volume');
  });

  it('maps a 3 × 3 × 3 volume straight onto the SWN, each wave at peak 1, silence kept', () => {
    const p = profile('swn');
    const frames = Array.from({ length: 27 }, (_, i) => new Float32Array(512).fill(i === 4 ? 0 : (i + 1) / 40));
    const out = convertForDevice(frames, p, { cols: 3, rows: 3, layers: 3 }).frames;
    expect(out).toHaveLength(27);
    expect(out[4]).toBe(frames[4]);
    out.forEach((f, i) => i !== 4 && expect(f[0]).toBeCloseTo(1, 6));
    expect(convertForDevice(table(64, 512), p, { cols: 8, rows: 8, layers: 1 }).frames).toHaveLength(27);
    const [file] = encodeForDevice(frames, 'Sphere', p);
    expect(readTableFileInfo(file.bytes, file.path).length).toBe(110_592);
  });

  // Frame i is harmonic i + 1, so the order of the written waves shows; the file must hold the
  // converted frames (column fastest) in the order the module files them into its cells.
  it.each([
    ['a 3 × 3 × 3 volume', { cols: 3, rows: 3, layers: 3 }, 512, true],
    ['a 3 × 3 × 3 volume of 2048-sample frames', { cols: 3, rows: 3, layers: 3 }, 2048, true],
    ['a 1 × 1 × 27 volume resampled to 3 × 3 × 3', { cols: 1, rows: 1, layers: 27 }, 512, true],
    ['a row of 27', { cols: 27, rows: 1, layers: 1 }, 512, false],
    ['a 9 × 3 grid', { cols: 9, rows: 3, layers: 1 }, 512, false],
    ['a table of no shape', undefined, 512, false],
  ])('writes %s for the SWN in the order the module files it', (_, shape, size, volume) => {
    const p = profile('swn');
    const frames = Array.from({ length: 27 }, (_, i) =>
      Float32Array.from({ length: size }, (_, t) => Math.sin((2 * Math.PI * (i + 1) * t) / size)),
    );
    const converted = convertForDevice(frames, p, shape);
    expect(converted.volume).toBe(volume);
    const signal = decodeWavFile(encodeForDevice(frames, 'Order', p, shape)[0].bytes).samples;
    expect(signal).toHaveLength(110_592);
    const order = volume ? pathFrames : pathFrames.map((_, k) => k);
    order.forEach((frame, k) => {
      const want = converted.frames[frame];
      // 16-bit samples: within 1e-4 of the converted wave.
      for (const t of [3, 100, 301, 511]) expect(Math.abs(signal[k * 4096 + t] - want[t])).toBeLessThan(1e-4);
    });
  });

  it('writes modwave tables by size: 256 as 16-bit, others as 2048-sample 32-bit float', () => {
    const p = profile('modwave');
    const small = encodeForDevice(table(8, 256), 'W', p)[0];
    expect(readTableFileInfo(small.bytes, small.path)).toMatchObject({ bits: 16, length: 8 * 256 });
    const big = encodeForDevice(table(8, 512), 'W', p)[0];
    expect(readTableFileInfo(big.bytes, big.path)).toMatchObject({ bits: 32, length: 8 * 2048 });
  });

  it('refuses tables with no frames or empty frames', () => {
    expect(() => convertForDevice([], profile('serum'))).toThrow('no frames');
    expect(() => convertForDevice([new Float32Array(0)], profile('serum'))).toThrow('empty frames');
  });
});

describe('file names', () => {
  it.each([
    ['disting-nt', 'Pad-2', 2048, 'Pad_2.wav'],
    ['disting-nt', 'Pad-2', 600, 'Pad_2-600.wav'],
    ['hive', 'Lead-wt256', 512, 'Lead_256-WT512.wav'],
    ['hive', 'Lead', 2048, 'Lead.wav'],
    ['vital', '   ', 2048, 'wavetable.wav'],
    ['vital', 'a/b:c', 2048, 'a_b_c.wav'],
    ['vital', '..\\..\\evil', 2048, '.._.._evil.wav'],
    ['surge-xt', 'Bright', 2048, 'Bright.wt'],
  ])('%s names %j at %i as %s', (id, name, size, path) => {
    expect(encodeForDevice(table(2, size), name, profile(id)).map((f) => f.path)).toEqual([path]);
  });

  it('deviceFileName replaces every reserved character', () => {
    expect(deviceFileName(' a\\b/c:d*e?f"g<h>i|j ')).toBe('a_b_c_d_e_f_g_h_i_j');
  });

  // Names Windows and FAT cards refuse, and names they take that must stay as they are.
  it.each([
    ['control characters', 'Pad\u0000One\tTwo\nThree\u001f', 'Pad_One_Two_Three_'],
    ['blanks and a line end around the name', ' \tPad\r\n', 'Pad'],
    ['a device name', 'CON', 'CON_'],
    ['a device name in lower case with an extension', 'nul.v2', 'nul_.v2'],
    ['a device name with blanks before its extension', 'Aux .old', 'Aux_ .old'],
    ['a numbered port', 'com1', 'com1_'],
    ['a printer port with a superscript digit', 'LPT²', 'LPT²_'],
    ['a device name inside a longer name', 'Console', 'Console'],
    ['a port number past 9', 'COM10', 'COM10'],
    ['a device name after the first dot', 'Pad.CON', 'Pad.CON'],
    ['DEL, which the cards take', 'a\u007fb', 'a\u007fb'],
  ])('deviceFileName cleans %s', (_, name, clean) => {
    expect(deviceFileName(name)).toBe(clean);
  });

  it.each([
    ['vital', 'CON', 2048, 'CON_.wav'],
    ['hive', 'prn', 512, 'prn_-WT512.wav'],
    ['vital', 'Tab\tName', 2048, 'Tab_Name.wav'],
  ])('%s names %j at %i as %s', (id, name, size, path) => {
    expect(encodeForDevice(table(2, size), name, profile(id)).map((f) => f.path)).toEqual([path]);
  });

  // 255 UTF-16 units is the longest file name on Windows, FAT32 and exFAT, extension and size suffix included.
  it.each([
    ['vital: a name that just fits keeps it', 'vital', 2048, 'a'.repeat(251), 'a'.repeat(251) + '.wav'],
    ['vital: one unit more is cut', 'vital', 2048, 'a'.repeat(252), 'a'.repeat(251) + '.wav'],
    ['surge-xt: the shorter extension leaves more', 'surge-xt', 2048, 'a'.repeat(300), 'a'.repeat(252) + '.wt'],
    ['hive: the size suffix is kept', 'hive', 512, 'a'.repeat(300), 'a'.repeat(245) + '-WT512.wav'],
    // Cut after "-WT10", the name would say 10-sample frames: the suffix gives way as any other does.
    [
      'hive: a suffix left by the cut is defused',
      'hive',
      512,
      'a'.repeat(240) + '-WT1024' + 'a'.repeat(50),
      'a'.repeat(240) + '_10-WT512.wav',
    ],
    ['vital: blanks at the cut are dropped', 'vital', 2048, 'a'.repeat(249) + '   b', 'a'.repeat(249) + '.wav'],
    ['vital: a pair of surrogates is never split', 'vital', 2048, 'a'.repeat(250) + '🎹🎹', 'a'.repeat(250) + '.wav'],
    ['vital: a device name left by the cut', 'vital', 2048, 'NUL' + ' '.repeat(300) + 'x', 'NUL_.wav'],
  ])('%s', (_, id, size, name, path) => {
    const [file] = encodeForDevice(table(2, size), name, profile(id));
    expect(file.path).toBe(path);
    expect(file.path.length).toBeLessThanOrEqual(255);
  });
});

describe('frame-size detection and compatibility', () => {
  it.each([
    ['disting-nt', 'Pad-512.wav', info({}), 512],
    ['disting-nt', 'Pad.wav', info({}), 2048],
    ['disting-nt', 'Pad.wav', info({ length: 600 * 3 }), 600],
    ['deluge', 'x.wav', info({ frameSize: 1024 }), 1024],
    ['surge-xt', 'x.wav', info({ surgeFrameSize: 512 }), 512],
    ['surge-xt', 'x.wav', info({}), null],
    ['surge-xt', 'x.WT', info({ frameSize: 256 }), 256],
    ['hive', 'Lead-wt256.wav', info({}), 256],
    ['modwave', 'a.wav', info({ bits: 16 }), 256],
    ['modwave', 'a.wav', info({ bits: 32 }), 2048],
    ['modwave', 'a.wav', info({ bits: 24 }), null],
  ])('%s detects %s as %s', (id, name, fileInfo, size) => {
    expect(detectFrameSize(fileInfo, name, profile(id))).toBe(size);
  });

  it.each([
    ['vital', 'x.wav', info({ length: 65_536, frameSize: 1024 }), 'convert', ['Vital reads it as 2048-sample frames, not 1024']],
    ['ableton', 'x.mp3', info({ length: 1024 * 8 }), 'invalid', ['Ableton Wavetable reads .wav/.aif/.aiff files']],
    ['ableton', 'x.WAV', info({ length: 1024 }), 'convert', ['1 frame (needs at least 2)']],
    ['ableton', 'x.wav', info({ length: 0 }), 'convert', ['0 frames (needs at least 2)']],
    ['vital', 'x.wave', info({}), 'invalid', ['Vital reads .wav files']],
    [
      'vital',
      'x.wt',
      info({ length: 65_536, frameSize: 1024, surgeFrameSize: 1024, bits: 32 }),
      'invalid',
      ['Vital reads .wav files', 'Vital reads it as 2048-sample frames, not 1024'],
    ],
    ['serum', 'x.wav', info({ bits: 24 }), 'convert', ['Serum / Serum 2 won’t detect the frame size', '24-bit (needs 16/32-bit)']],
    ['serum', 'x.wav', info({ frameSize: 2048, channels: 2 }), 'convert', ['stereo']],
    ['serum', 'x.wav', info({ frameSize: 2048, channels: 4 }), 'convert', ['stereo']],
    ['serum', 'x.wav', info({ frameSize: 2048, length: 2048 * 300 }), 'convert', ['300 frames (max 256)']],
    ['surge-xt', 'x.wav', info({}), 'convert', ['Surge XT won’t detect the frame size']],
    ['surge-xt', 'x.wt', info({ frameSize: 2048, surgeFrameSize: 2048, bits: 32 }), 'valid', []],
    ['modwave', 'x.wav', info({ bits: 24 }), 'convert', ['Korg modwave won’t detect the frame size']],
    ['waveedit', 'x.wav', info({ length: 2560, sampleRate: 48000 }), 'convert', ['10 frames (needs exactly 1 or 64)', '48000 Hz']],
    ['disting-nt', 'x.wav', info({ length: 2048 * 3 + 5 }), 'convert', ['length isn’t a whole number of 600-sample frames']],
    ['disting-nt', 'Pad-0.wav', info({}), 'convert', ['frame size 0 isn’t supported']],
    ['disting-nt', 'Pad-100.wav', info({ length: 1000 }), 'convert', ['frame size 100 isn’t supported']],
  ])('%s with %s: %s %j', (id, name, fileInfo, status, issues) => {
    expect(checkCompatibility(fileInfo, name, profile(id))).toEqual({ status, issues });
  });

  it('counts a packed sphere as its 27 waves for the SWN only', () => {
    const swn = profile('swn');
    const [file] = encodeForDevice(table(27, 512), 'Sphere', swn, { cols: 3, rows: 3, layers: 3 });
    const packed = readTableFileInfo(file.bytes, file.path);
    expect(packed).toMatchObject({ length: 110_592, packedSphere: true });
    expect(checkCompatibility(packed, file.path, swn)).toEqual({ status: 'valid', issues: [] });
    // The same length of 216 different waves is no sphere.
    const row = readTableFileInfo(encodeWav(flattenFrames(table(216, 512)), 512, 44100, 16, false, 0, 0), 'Row.wav');
    expect(row).toMatchObject({ length: 110_592, packedSphere: false });
    expect(checkCompatibility(row, 'Row.wav', swn)).toEqual({ status: 'convert', issues: ['216 frames (needs exactly 27)'] });
    // A target of the same rules that reads plain WAVs counts the 216 frames the file holds.
    const plain: DeviceProfile = { ...swn, format: 'wav' };
    expect(checkCompatibility(packed, file.path, plain).issues).toEqual(['216 frames (needs exactly 27)']);
  });

  it('keeps checking after a wrong extension', () => {
    const surgeFile = encodeSurge(flattenFrames(table(3)), 2048, false);
    const check = checkCompatibility(readTableFileInfo(surgeFile, 'Bright.wt'), 'Bright.wt', profile('vital'));
    expect(check.status).toBe('invalid');
    expect(check.issues[0]).toBe('Vital reads .wav files');
  });

  it('reads a Vital tagged WAV through the decoder as the compatibility rules need it', () => {
    const bytes = encodeWav(new Float32Array(65_536), 1024, 44100, 16, true, 0, 0);
    const check = checkCompatibility(readTableFileInfo(bytes, 'tagged.wav'), 'tagged.wav', profile('vital'));
    expect(check).toEqual({ status: 'convert', issues: ['Vital reads it as 2048-sample frames, not 1024'] });
  });

  // No shipped rule can make modwave's size and bit depth disagree, so a tag rule stands in to reach the text.
  it.each([
    [2048, 16, '16-bit (2048-sample frames need 32-bit float)'],
    [256, 32, '32-bit (256-sample frames need 16-bit)'],
  ])('names the bit depth a %i-sample frame needs when a file has %i bits', (size, bits, issue) => {
    const tagged: DeviceProfile = { ...profile('modwave'), detect: ['tag'] };
    const fileInfo = info({ frameSize: size, length: size * 8, bits });
    expect(checkCompatibility(fileInfo, 'x.wav', tagged)).toEqual({ status: 'convert', issues: [issue] });
    expect(checkCompatibility(fileInfo, 'x.wt', tagged).issues).not.toContain(issue);
  });

  it('passes decoding failures on with the decoder’s text', () => {
    expect(() => readTableFileInfo(new Uint8Array([1, 2, 3]), 'broken.wav')).toThrow(/^invalid format: /);
  });
});

describe('the bytes each target gets', () => {
  it('Serum: a "clm " chunk naming 2048 and 32-bit float data', () => {
    const [file] = encodeForDevice(table(4), 'S', profile('serum'));
    const chunks = riffChunks(file.bytes);
    const clm = chunks.get('clm ')!;
    expect(String.fromCharCode(...new Uint8Array(clm.buffer, clm.byteOffset, 7))).toBe('<!>2048');
    const fmt = chunks.get('fmt ')!;
    expect(fmt.getUint16(0, true)).toBe(3); // IEEE float
    expect(fmt.getUint16(14, true)).toBe(32);
    const data = chunks.get('data')!;
    expect(data.byteLength).toBe(4 * 2048 * 4);
    expect(data.getFloat32(4 * 512, true)).toBeCloseTo(0.225, 6); // frame 0's peak
    expect(chunks.has('wt3d')).toBe(false);
  });

  it('Surge XT: a ".wt" header with the frame size and count', () => {
    const [file] = encodeForDevice(table(5), 'S', profile('surge-xt'));
    const view = new DataView(file.bytes.buffer, file.bytes.byteOffset);
    expect(String.fromCharCode(...file.bytes.subarray(0, 4))).toBe('vawt');
    expect(view.getUint32(4, true)).toBe(2048);
    expect(view.getUint16(8, true)).toBe(5);
    expect(file.bytes.length).toBe(12 + 5 * 2048 * 4);
  });

  it('E352 / E370: 16,384 16-bit samples and no chunks beyond "fmt " and "data"', () => {
    const [file] = encodeForDevice(table(64), 'Bank', profile('waveedit'));
    const chunks = riffChunks(file.bytes);
    expect([...chunks.keys()]).toEqual(['fmt ', 'data']);
    expect(chunks.get('fmt ')!.getUint16(14, true)).toBe(16);
    expect(chunks.get('data')!.byteLength).toBe(16_384 * 2);
  });

  it('4ms SWN: 27 waves × 8 repeats × 512 samples that unpack to the waves again', () => {
    const frames = Array.from({ length: 27 }, (_, k) =>
      Float32Array.from({ length: 512 }, (_, t) => Math.sin((2 * Math.PI * (k + 1) * t) / 512)),
    );
    const [file] = encodeForDevice(frames, 'Sphere', profile('swn'), { cols: 3, rows: 3, layers: 3 });
    const data = riffChunks(file.bytes).get('data')!;
    expect(data.byteLength).toBe(27 * 8 * 512 * 2);
    const samples = Float32Array.from({ length: data.byteLength / 2 }, (_, i) => data.getInt16(2 * i, true) / 32768);
    const back = unpackSphere(samples);
    expect(back).not.toBeNull();
    back!.forEach((w, k) => expect(w[100]).toBeCloseTo(frames[k][100], 3));
  });
});

/** The SWN's browse path as the module walks it: cell (x, y, z) of wave k, x the columns, y the rows, z the layers. */
const browsePath = [
  [0, 0, 0],
  [0, 0, 1],
  [0, 0, 2],
  [0, 1, 2],
  [0, 1, 1],
  [0, 1, 0],
  [0, 2, 0],
  [0, 2, 1],
  [0, 2, 2],
  [1, 2, 2],
  [1, 2, 1],
  [1, 2, 0],
  [1, 1, 0],
  [1, 1, 1],
  [1, 1, 2],
  [1, 0, 2],
  [1, 0, 1],
  [1, 0, 0],
  [2, 0, 0],
  [2, 0, 1],
  [2, 0, 2],
  [2, 1, 2],
  [2, 1, 1],
  [2, 1, 0],
  [2, 2, 0],
  [2, 2, 1],
  [2, 2, 2],
];
/** The editor's frame at each step of the path: column fastest, then row, then layer. */
const pathFrames = browsePath.map(([x, y, z]) => (z * 3 + y) * 3 + x);

/** For each of the 27 waves of a packed signal, the level its first sample carries. */
const packedLevels = (signal: Float32Array): number[] => Array.from({ length: 27 }, (_, k) => signal[k * 4096]);

describe('sphere', () => {
  const waves = Array.from({ length: 27 }, (_, k) => Float32Array.from({ length: 512 }, (_, t) => Math.cos(t * 0.01 * (k + 1))));

  it('sends a volume along the module’s browse path and anything else in order', () => {
    expect(sphereBrowseOrder).toEqual(pathFrames);
    // Frame i holds the level i throughout, so each wave of the signal names its frame.
    const levels = Array.from({ length: 27 }, (_, i) => new Float32Array(512).fill(i));
    expect(packedLevels(packSphere(levels, true))).toEqual(pathFrames);
    expect(packedLevels(packSphere(levels))).toEqual(levels.map((_, i) => i));
  });

  it('round-trips a volume through packSphere and unpackSphere', () => {
    const packed = packSphere(waves, true);
    expect(packed).toHaveLength(110_592);
    expect(unpackSphere(packed)).toEqual(waves);
    // A recording of waves sent in order comes back as the cells the module put them in.
    const fromRow = unpackSphere(packSphere(waves))!;
    pathFrames.forEach((frame, k) => expect(fromRow[frame]).toEqual(waves[k]));
  });

  it('splits a plain sphere and refuses silence, noise and other lengths', () => {
    expect(unpackSphere(flattenFrames(waves))).toEqual(waves);
    expect(unpackSphere(new Float32Array(110_592))).toBeNull();
    expect(unpackSphere(new Float32Array(13_825))).toBeNull();
    // Noise at a thousandth of the waves' energy in every later repeat: no longer one wave repeated.
    const packed = packSphere(waves);
    let seed = 12345;
    const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31) * 2 - 1;
    const noisy = packed.map((s, i) => (i % 4096 < 512 ? s : s + rand() * Math.sqrt(3e-3 * 0.5)));
    expect(unpackSphere(noisy)).toBeNull();
    // A sample that isn't a number in a later repeat leaves the comparison undecided: no sphere.
    const broken = packSphere(waves);
    broken[5 * 4096 + 3 * 512 + 7] = Number.NaN;
    expect(unpackSphere(broken)).toBeNull();
  });
});
