// Files into the table document: one replaces the table, several join it after the selected frame.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { tableDoc } from '../document/tableDoc';
import { cloudDriveHint } from '../platform/files';
import { ImportFileError, importFailureText, importFiles, isNothingInserted } from './importFiles';
import { clmChunk, flat, floatWav, levelFrames, srgeChunk, surgeFile, wt3dChunk } from './testFiles';

beforeAll(() => dspReady());

const file = (name: string, bytes: Uint8Array) => new File([bytes as Uint8Array<ArrayBuffer>], name);

/** A constant frame keeps its level through resampling, so each frame's level says where it came from. */
const levels = (frames: readonly Float32Array[]) => frames.map((f) => Math.round(f[0] * 1000));

const start = levelFrames(4, 256, 900);

let replaced = 0;
beforeEach(() => {
  tableDoc.beforeReplace = undefined;
  tableDoc.load('Start', start);
  tableDoc.select(1);
  replaced = 0;
  tableDoc.beforeReplace = () => replaced++;
});
afterEach(() => {
  tableDoc.beforeReplace = undefined;
});

/** The document's whole state, to show that a failed import left it as it was. */
const snapshot = () => ({ ...tableDoc.capture(), canUndo: tableDoc.canUndo });

describe('importFiles with one file', () => {
  it('replaces the table, grid shape and all, under the file name without its extension', async () => {
    const frames = levelFrames(8, 512);
    const result = await importFiles([file('My grid.v2.wav', floatWav(flat(frames), [wt3dChunk(512, 4, 2, 1)]))]);
    expect(result).toBeNull();
    expect(replaced).toBe(1);
    expect(tableDoc.name).toBe('My grid.v2');
    expect(tableDoc.frames).toEqual(frames);
    expect([tableDoc.cols, tableDoc.rows, tableDoc.layers, tableDoc.frameSize]).toEqual([4, 2, 1, 512]);
    expect([tableDoc.canUndo, tableDoc.dirty, tableDoc.origin, tableDoc.keys.some(Boolean)]).toEqual([false, false, undefined, false]);
  });

  it('hands a plain recording back untouched and loads nothing', async () => {
    const samples = Float32Array.from({ length: 3000 }, (_, i) => Math.sin(i / 7));
    const before = snapshot();
    const result = await importFiles([file('Cello.wav', floatWav(samples, [], 96000))]);
    expect(result).toEqual({ name: 'Cello', sampleRate: 96000, samples });
    expect(snapshot()).toEqual(before);
    expect(replaced).toBe(0);
  });
});

describe('importFiles with several files', () => {
  it('inserts in natural name order after the selected frame, at the document frame size, as one undo step', async () => {
    const files = [
      file('10.wav', floatWav(flat(levelFrames(2, 512, 10)), [clmChunk(512)])),
      file('2.wav', floatWav(flat(levelFrames(1, 128, 20)), [srgeChunk(128)])),
      file('1.wt', surgeFile(256, 2, flat(levelFrames(2, 256, 1)))),
    ];
    const result = await importFiles(files);
    expect(result).toBeNull();
    expect(levels(tableDoc.frames)).toEqual([900, 901, 1, 2, 20, 10, 11, 902, 903]);
    expect(tableDoc.frames.every((f) => f.length === 256)).toBe(true);
    expect(tableDoc.selected).toBe(2);
    expect(tableDoc.keys.some(Boolean)).toBe(false);
    expect(replaced).toBe(0);
    tableDoc.undo();
    expect(tableDoc.frames).toEqual(start);
    expect(tableDoc.canUndo).toBe(false);
  });

  it('squeezes a plain recording into a single cycle of the document frame size', async () => {
    // One cycle of a sine spread over 1000 samples becomes one cycle over 256.
    const cycle = Float32Array.from({ length: 1000 }, (_, i) => Math.sin((2 * Math.PI * i) / 1000));
    await importFiles([file('a.wt', surgeFile(256, 1, new Float32Array(256))), file('b.wav', floatWav(cycle))]);
    expect(tableDoc.frameCount).toBe(6);
    const frame = tableDoc.frames[3];
    expect(frame.length).toBe(256);
    // Band-limited resampling of a pure first harmonic is exact up to float rounding.
    frame.forEach((v, t) => expect(v).toBeCloseTo(Math.sin((2 * Math.PI * t) / 256), 4));
  });

  it('puts a volume among several files in as its frames, column fastest, then row, then layer', async () => {
    const frames = levelFrames(8, 256, 40);
    await importFiles([
      file('cube.wav', floatWav(flat(frames), [wt3dChunk(256, 2, 2, 2)])),
      file('z.wt', surgeFile(256, 1, flat(levelFrames(1, 256, 60)))),
    ]);
    expect(levels(tableDoc.frames)).toEqual([900, 901, 40, 41, 42, 43, 44, 45, 46, 47, 60, 902, 903]);
    expect(tableDoc.rows).toBe(1);
  });

  // Each bad file's message passes through unchanged; the notification names the file unless the message does.
  const notSurge = surgeFile(256, 1, new Float32Array(256));
  notSurge.set([0x78, 0x78, 0x78, 0x78]);
  it.each([
    [
      'a file that is no audio',
      file('b.wav', new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])),
      '“b.wav” isn’t an audio format this system can decode.',
      'Couldn’t import: “b.wav” isn’t an audio format this system can decode.',
    ],
    [
      'a truncated Surge file',
      file('b.wt', surgeFile(256, 4, new Float32Array(256))),
      'invalid format: Surge .wt data is truncated',
      'Couldn’t import “b.wt”: invalid format: Surge .wt data is truncated',
    ],
    [
      'a file of another kind named .wt',
      file('b.wt', notSurge),
      'invalid format: not a Surge .wt file',
      'Couldn’t import “b.wt”: invalid format: not a Surge .wt file',
    ],
    [
      'a Surge file of 0-sample frames',
      file('b.wt', surgeFile(0, 1, [])),
      'invalid argument: frame size must be > 0',
      'Couldn’t import “b.wt”: invalid argument: frame size must be > 0',
    ],
    ['an empty file', file('b.wav', new Uint8Array(0)), '“b.wav” is empty.', `Couldn’t import: “b.wav” is empty. ${cloudDriveHint}`],
    [
      'a table shorter than one frame',
      file('b.wav', floatWav(new Float32Array(10), [clmChunk(256)])),
      '“b.wav” is shorter than one frame of 256 samples.',
      'Couldn’t import: “b.wav” is shorter than one frame of 256 samples.',
    ],
  ])('inserts nothing when one of them is %s, and names it', async (_, bad, message, shown) => {
    const before = snapshot();
    const good = [file('a.wt', surgeFile(256, 1, new Float32Array(256))), file('c.wt', surgeFile(256, 1, new Float32Array(256)))];
    for (const files of [[bad], [good[0], bad, good[1]]]) {
      const error: unknown = await importFiles(files).then(
        () => undefined,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(ImportFileError);
      expect((error as Error).message).toContain(message);
      expect(importFailureText(error)).toBe(shown);
      expect(snapshot()).toEqual(before);
    }
  });

  it('shows an error that came with no file as it is', () => {
    expect(importFailureText(new Error('out of memory'))).toBe('Couldn’t import: out of memory');
  });

  it.each([
    ['grid', 2, 1],
    ['volume', 2, 2],
  ])('tells the caller that a %s took none of the frames, and leaves it as it was', async (shape, rows, layers) => {
    tableDoc.load('Shaped', levelFrames(8, 256), undefined, rows, layers);
    const before = snapshot();
    const result = await importFiles([
      file('a.wt', surgeFile(256, 1, new Float32Array(256))),
      file('b.wt', surgeFile(256, 1, new Float32Array(256))),
    ]);
    expect(result !== null && isNothingInserted(result) && result.reason).toBe(
      `Nothing added: several files add frames only to a one-row table, and this table is a ${shape}.`,
    );
    expect(snapshot()).toEqual(before);
  });

  it('puts the frames where the document stands once the files are read, at the size it then has', async () => {
    const files = [
      file('a.wt', surgeFile(256, 1, flat(levelFrames(1, 256, 1)))),
      file('b.wt', surgeFile(512, 1, flat(levelFrames(1, 512, 2)))),
    ];
    const pending = importFiles(files);
    // Reading the files is awaited; meanwhile another table of 128-sample frames takes the document's place.
    tableDoc.load('Elsewhere', levelFrames(3, 128, 500));
    tableDoc.select(2);
    await pending;
    expect(levels(tableDoc.frames)).toEqual([500, 501, 502, 1, 2]);
    expect(tableDoc.frames.every((f) => f.length === 128)).toBe(true);
  });
});
