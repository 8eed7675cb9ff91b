// The start table through the real document and drafts: its name stays clear of the drafts' names.
import { beforeAll, describe, expect, it } from 'vitest';
import { tableDoc } from '../document/tableDoc';
import { dspReady } from '../dsp/dsp';
import { drafts } from './drafts.svelte';
import { loadStartTable } from './startTable';

beforeAll(() => dspReady());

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
