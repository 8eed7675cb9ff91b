// The morph between tables: reading its sources, fitting them to the grid, spreading them through the layers, the
// grid rule for the first source, and the image source's requests.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { TableDocument } from '../document/tableDoc';
import { ImageLoader } from './imageLoader';
import type { ImagePlatform } from './imageReader';
import type { ImageWorkerPort, ImageWorkerReply, ImageWorkerRequest } from './imageWorkerMessages';
import {
  fitTableToGrid,
  loadMorphTable,
  morphName,
  morphResult,
  notWavetableMessage,
  shapeAfterAdding,
  sourceLayers,
  spreadThroughLayers,
  tooFewSourcesMessage,
  tooManyMorphFramesMessage,
  type MorphSource,
  type MorphState,
  type MorphTable,
} from './morph';
import { clmChunk, floatWav, levelFrames, surgeFile, wt3dChunk } from './testFiles';

beforeAll(() => dspReady());

const file = (bytes: Uint8Array, name: string) => new File([bytes as Uint8Array<ArrayBuffer>], name);
const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i / n);
const levelsOf = (frames: readonly Float32Array[]) => frames.map((f) => Math.round(f[0] * 1000));
const tableSource = (id: number, table: MorphTable, name = `t${id}`): MorphSource => ({ id, name, kind: 'table', table });

describe('loadMorphTable', () => {
  it.each([
    ['a tagged WAV is one row of whole frames', floatWav(ramp(3 * 256 + 10), [clmChunk(256)]), 'row.wav', 3, 1, 3],
    [
      'a wt3d volume gives its first layer',
      floatWav(ramp(2 * 2 * 3 * 256), [clmChunk(256), wt3dChunk(256, 2, 2, 3)]),
      'cube.wav',
      2,
      2,
      4,
    ],
    ['a Surge file is one row', surgeFile(256, 5, ramp(5 * 256)), 'five.WT', 5, 1, 5],
  ])('%s', async (_, bytes, name, cols, rows, count) => {
    const table = await loadMorphTable(file(bytes, name));
    expect([table.cols, table.rows, table.frames.length]).toEqual([cols, rows, count]);
    expect(table.frames[0]).toHaveLength(256);
  });

  it.each([
    ['plain audio, which needs the Sample dialog first', floatWav(ramp(5000)), 'hum.wav', notWavetableMessage('hum.wav')],
    [
      'a tagged file shorter than one frame',
      floatWav(ramp(100), [clmChunk(256)]),
      'short.wav',
      '“short.wav” is shorter than one frame of 256 samples.',
    ],
    ['a Surge file of no frames', surgeFile(256, 0, []), 'empty.wt', '“empty.wt” holds no frames.'],
  ])('refuses %s', async (_, bytes, name, message) => {
    await expect(loadMorphTable(file(bytes, name))).rejects.toThrow(message);
  });

  it('says plainly that a file without a frame size tag is not a wavetable', () => {
    expect(notWavetableMessage('song.mp3')).toBe(
      'song.mp3 isn’t a wavetable (no frame size tag). Turn it into one with New → Sample first.',
    );
  });
});

describe('fitTableToGrid', () => {
  it('spreads a 64-frame row over an 8 × 8 grid in order, row by row', () => {
    const row = levelFrames(64, 256);
    const grid = fitTableToGrid({ frames: row, cols: 64, rows: 1 }, 8, 8, 256, true);
    expect(grid).toHaveLength(64);
    grid.forEach((frame, i) => expect(frame).toBe(row[i]));
  });

  it('enlarges a 4 × 4 grid to 8 × 8 from its 16 cells as anchors, keeping the corners', () => {
    const frames = levelFrames(16, 256);
    const grid = fitTableToGrid({ frames, cols: 4, rows: 4 }, 8, 8, 256, false);
    expect(grid).toHaveLength(64);
    expect([grid[0], grid[7], grid[56], grid[63]]).toEqual([frames[0], frames[3], frames[12], frames[15]]);
    // Between columns 0 and 1 of the source (new columns 0 and 2), a cross-fade half-way.
    expect(grid[1][0]).toBeCloseTo(0.5 / 1000, 6);
  });

  it('resamples frames of another size, and leaves a table of the asked shape as it is', () => {
    const frames = levelFrames(4, 512);
    const same = fitTableToGrid({ frames, cols: 2, rows: 2 }, 2, 2, 512, true);
    expect(same).toEqual(frames);
    const resized = fitTableToGrid({ frames, cols: 2, rows: 2 }, 2, 2, 256, true);
    expect(resized.map((f) => f.length)).toEqual([256, 256, 256, 256]);
  });
});

describe('spreading the sources through the layers', () => {
  it('puts three sources on layers 0, 4 and 7 of 8, keyed, with morphs between', () => {
    expect(sourceLayers(3, 8)).toEqual([0, 4, 7]);
    const grids = [levelFrames(4, 64, 0), levelFrames(4, 64, 100), levelFrames(4, 64, 200)];
    const { frames, keys } = spreadThroughLayers(grids, 8, false);
    expect(frames).toHaveLength(32);
    const keyLayers = [...new Set(keys.flatMap((k, i) => (k ? [Math.floor(i / 4)] : [])))];
    expect(keyLayers).toEqual([0, 4, 7]);
    for (const [k, z] of [0, 4, 7].entries()) for (let c = 0; c < 4; c++) expect(frames[z * 4 + c]).toBe(grids[k][c]);
    // Cell 1 through the layers: 1, then morphs toward 101 at layer 4, then toward 201 at layer 7.
    expect(levelsOf([0, 2, 4, 6, 7].map((z) => frames[z * 4 + 1]))).toEqual([1, 51, 101, 168, 201]);
  });

  it('makes a 16 × 16 × 16 volume the document takes whole, keys and all', () => {
    const { frames, keys } = spreadThroughLayers([levelFrames(256, 8), levelFrames(256, 8, 500)], 16, false);
    const doc = new TableDocument();
    doc.load('Dawn → Dusk', frames, keys, 16, 16);
    expect([doc.cols, doc.rows, doc.layers, doc.frameCount]).toEqual([16, 16, 16, 4096]);
    expect(doc.keys.filter(Boolean)).toHaveLength(512);
  });

  const state = (changes: Partial<MorphState>): MorphState => ({
    sources: [],
    grids: new Map(),
    fitError: null,
    cols: 2,
    rows: 2,
    layers: 3,
    spectral: false,
    ...changes,
  });
  const two = [
    tableSource(1, { frames: levelFrames(4, 64), cols: 2, rows: 2 }),
    tableSource(2, { frames: levelFrames(4, 64, 9), cols: 2, rows: 2 }),
  ];
  const fitted = new Map([
    [1, levelFrames(4, 64)],
    [2, levelFrames(4, 64, 9)],
  ]);

  it.each([
    ['fewer than two sources', state({ sources: two.slice(0, 1) }), { error: tooFewSourcesMessage }],
    ['a fitting error', state({ sources: two, grids: fitted, fitError: 'dusk.png: no' }), { error: 'dusk.png: no' }],
    ['a source whose grid is not of the asked size yet', state({ sources: two, grids: fitted, cols: 4 }), null],
    [
      'more than 4096 frames',
      state({
        sources: two,
        grids: new Map([
          [1, levelFrames(289, 4)],
          [2, levelFrames(289, 4)],
        ]),
        cols: 17,
        rows: 17,
        layers: 16,
      }),
      { error: tooManyMorphFramesMessage(4624) },
    ],
  ])('has no volume with %s', (_, s, expected) => {
    expect(morphResult(s)).toEqual(expected);
  });

  it('makes the volume once every source has its grid', () => {
    const result = morphResult(state({ sources: two, grids: fitted }));
    expect(result && 'frames' in result && result.frames.length).toBe(12);
  });
});

describe('adding sources', () => {
  const shape = { cols: 8, rows: 8, layers: 8 };
  const grid = (cols: number, rows: number) => tableSource(1, { frames: levelFrames(cols * rows, 4), cols, rows });

  it.each([
    ['a 16 × 16 grid first sets the grid to it', 0, grid(16, 16), { cols: 16, rows: 16, layers: 8 }],
    ['a 32 × 3 grid first is held to 16 columns', 0, grid(32, 3), { cols: 16, rows: 3, layers: 8 }],
    ['a row first leaves the grid at 8 × 8', 0, grid(64, 1), shape],
    ['a grid added second leaves the grid alone', 1, grid(4, 4), shape],
  ])('%s', (_, listed, source, expected) => {
    expect(shapeAfterAdding(shape, listed, source)).toEqual(expected);
  });

  it('raises the layers to the number of sources', () => {
    expect(shapeAfterAdding({ cols: 8, rows: 8, layers: 4 }, 4, grid(4, 4)).layers).toBe(5);
  });

  it('names the volume after its sources, or their count past 60 characters', () => {
    expect(morphName(['Dawn', 'Noon'])).toBe('Dawn → Noon');
    expect(morphName(['A rather long table name', 'Another rather long table name', 'Third'])).toBe('Morph of 3 tables');
  });
});

describe('ImageLoader', () => {
  class FakeWorker implements ImageWorkerPort {
    sent: ImageWorkerRequest[] = [];
    onmessage: ((event: MessageEvent<ImageWorkerReply>) => void) | null = null;
    postMessage(message: ImageWorkerRequest): void {
      this.sent.push(message);
    }
    terminate(): void {}
    reply(data: ImageWorkerReply): void {
      this.onmessage?.({ data } as MessageEvent<ImageWorkerReply>);
    }
  }

  function loader() {
    const worker = new FakeWorker();
    const platform: ImagePlatform = {
      startWorker: () => worker,
      readBytes: async () => new Uint8Array([1]),
      decodeInPage: () => Promise.reject(new Error('no')),
      now: () => 0,
    };
    return { worker, image: new ImageLoader(new File([new Uint8Array([1])], 'dusk.png', { type: 'image/png' }), platform) };
  }
  const settle = () => new Promise((ok) => setTimeout(ok, 0));
  const lumaRequests = (w: FakeWorker) => w.sent.filter((m) => m.type === 'luma');

  it('reads the picture’s rows from the top into the grid, answering only the newest request', async () => {
    const { worker, image } = loader();
    await settle();
    worker.reply({ type: 'loaded', width: 2048, height: 4, ms: 1, via: 'resize' });
    let olderSettled = false;
    void image.grid(2, 2, 64).finally(() => (olderSettled = true));
    await settle();
    const newer = image.grid(1, 2, 64);
    await settle();
    const [older, latest] = lumaRequests(worker);
    expect(latest).toMatchObject({ width: 64, height: 2, orientation: 'rows' });
    // The top line is dark then light, the next light then dark: cell 0 must take the top one.
    const map = Float32Array.from({ length: 2 * 64 }, (_, i) => (i < 64 ? Number(i >= 32) : Number(i < 96)));
    worker.reply({ type: 'luma', req: (older as { req: number }).req, map: new Float32Array(4 * 64), ms: 1 });
    worker.reply({ type: 'luma', req: (latest as { req: number }).req, map, ms: 1 });
    const frames = await newer;
    expect(frames.map((f) => [Math.sign(f[16]), Math.sign(f[48])])).toEqual([
      [-1, 1],
      [1, -1],
    ]);
    await settle();
    expect(olderSettled).toBe(false);
  });

  it('fails with the file name and the worker’s message when the picture can’t be decoded', async () => {
    const { worker, image } = loader();
    await settle();
    worker.reply({ type: 'error', message: 'The source image could not be decoded.' });
    await expect(image.grid(8, 8, 64)).rejects.toThrow('dusk.png: The source image could not be decoded.');
  });

  it('fails a request with the worker’s message alone when the worker fails during it', async () => {
    const { worker, image } = loader();
    await settle();
    worker.reply({ type: 'loaded', width: 2048, height: 4, ms: 1, via: 'resize' });
    const pending = image.grid(8, 8, 64);
    await settle();
    worker.reply({ type: 'error', message: 'Out of memory' });
    await expect(pending).rejects.toThrow(/^Out of memory$/);
  });
});
