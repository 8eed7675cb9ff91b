// Test page: the page's own library store, drafts and table files over the storage of where it runs.
import { tableDoc } from '../../src/lib/document/tableDoc';
import { dspReady } from '../../src/lib/dsp/dsp';
import { drafts } from '../../src/lib/library/drafts.svelte';
import * as libraryFiles from '../../src/lib/library/libraryFiles';
import { libraryStore } from '../../src/lib/library/libraryStore.svelte';

/** The document as plain values the test can read across the page boundary. */
const table = () => ({
  name: tableDoc.name,
  origin: tableDoc.origin ?? null,
  dirty: tableDoc.dirty,
  shape: [tableDoc.cols, tableDoc.rows, tableDoc.layers, tableDoc.frameSize],
  firstSamples: tableDoc.frames.map((f) => f[0]),
});

Object.assign(window, {
  __library: {
    store: libraryStore,
    files: libraryFiles,
    table,
    drafts: () => drafts.list.map((d) => ({ id: d.id, name: d.state.name, origin: d.state.origin ?? null })),
    /** A never-saved table of `count` constant frames of 64 samples, as an import leaves one. */
    load(name: string, count: number, rows = 1) {
      tableDoc.load(
        name,
        Array.from({ length: count }, (_, k) => new Float32Array(64).fill(k / 10)),
        undefined,
        rows,
      );
    },
    edit: () => tableDoc.toggleKey(0),
  },
});

await dspReady();
document.body.dataset.ready = 'true';
