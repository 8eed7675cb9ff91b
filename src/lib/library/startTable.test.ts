// The start table through the real document and drafts: its name stays clear of the drafts' names, and the samples
// the build ships are the classic morph itself.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';
import { tableDoc } from '../document/tableDoc';
import { dspReady, flattenFrames } from '../dsp/dsp';
import { classicTable } from '../importing/classicTable';
import { drafts } from './drafts.svelte';
import { loadStartTable, startTable } from './startTable';
import { startTableBytes } from './startTableBuild';
import { isStartTable, startTableUrl } from './startTableData';

beforeAll(() => dspReady());

/** The first sample whose bits differ, or −1. */
function firstDifference(a: Float32Array, b: Float32Array): number {
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length);
  if (x.length !== y.length) return Math.min(x.length, y.length);
  return x.findIndex((bits, i) => bits !== y[i]);
}

describe('loadStartTable', () => {
  it('opens “Untitled”, fresh and without a draft, and numbers the next one while an edited one is kept', () => {
    loadStartTable();
    expect([tableDoc.name, tableDoc.frameCount, tableDoc.fresh, tableDoc.dirty]).toEqual(['Untitled', 64, true, false]);
    expect(drafts.list).toHaveLength(0);
    tableDoc.toggleKey(3);
    loadStartTable();
    expect(drafts.list.map((d) => d.state.name)).toEqual(['Untitled']);
    expect([tableDoc.name, tableDoc.fresh, tableDoc.keys[3]]).toEqual(['Untitled 2', true, false]);
    tableDoc.toggleKey(3);
    loadStartTable();
    expect(tableDoc.name).toBe('Untitled 3');
  });
});

describe('the shipped start table', () => {
  const classic = () => classicTable(2048, 64);

  it('is the classic morph of 64 frames of 2048, bit for bit, in the file the build wrote', async () => {
    const file = fileURLToPath(startTableUrl);
    // The page build writes it; run `make build` (or `npx vite build`) after changing the table's code or the module.
    expect(existsSync(file), `${file} is missing`).toBe(true);
    const bytes = readFileSync(file);
    expect(isStartTable(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength))).toBe(true);
    const shipped = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
    const made = flattenFrames(classic().frames);
    expect(firstDifference(shipped, made), 'the shipped start table is stale: rebuild the page').toBe(-1);
    // What the build would write now is that same table.
    const rebuilt = await startTableBytes();
    expect(Buffer.from(rebuilt).equals(bytes)).toBe(true);
  });

  it('cut into frames gives the classic frames and keys, new frame objects on every load', () => {
    const { frames, keys } = classic();
    const samples = flattenFrames(frames);
    const first = startTable(samples);
    const second = startTable(samples);
    expect(first.keys).toEqual(keys);
    expect(first.frames).toHaveLength(64);
    first.frames.forEach((frame, i) => expect(firstDifference(frame, frames[i])).toBe(-1));
    expect(first.frames.every((frame, i) => frame !== second.frames[i] && frame.buffer !== samples.buffer)).toBe(true);
  });

  it('is computed where no samples were fetched', () => {
    const { frames, keys } = startTable(undefined);
    expect(keys).toEqual(classic().keys);
    expect(firstDifference(flattenFrames(frames), flattenFrames(classic().frames))).toBe(-1);
  });
});
