// Test page: the Library panel over the page's own library and drafts, in the theme and width the address asks for.
import { mount } from 'svelte';
import LibraryPanelPage from './LibraryPanelPage.svelte';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { dspReady } from '../../src/lib/dsp/dsp';
import { drafts } from '../../src/lib/library/drafts.svelte';
import { libraryStore } from '../../src/lib/library/libraryStore.svelte';
import type { PendingSample } from '../../src/lib/importing/classifyTableFile';

await dspReady();

const messages: string[] = [];
const pending: PendingSample[] = [];
const query = new URLSearchParams(location.search);
const width = Number(query.get('width') ?? 220);
document.documentElement.dataset.theme = query.get('theme') ?? 'midnight';

Object.assign(window, {
  __panel: {
    store: libraryStore,
    messages,
    pending: () => pending.map((p) => p.name),
    table: () => ({
      name: tableDoc.name,
      origin: tableDoc.origin ?? null,
      dirty: tableDoc.dirty,
      fresh: tableDoc.fresh,
      frames: tableDoc.frameCount,
    }),
    drafts: () => drafts.list.map((d) => ({ id: d.id, name: d.state.name, origin: d.state.origin ?? null })),
    /** A never-saved table of `count` frames of 64 samples, as an import leaves one. */
    load(name: string, count: number) {
      tableDoc.load(
        name,
        Array.from({ length: count }, (_, k) => new Float32Array(64).fill(k / 10)),
      );
    },
    /** The start table as the workspace makes it: untouched and fresh. */
    start(name: string) {
      tableDoc.load(name, [new Float32Array(64).fill(0.5)]);
      tableDoc.fresh = true;
    },
    edit: () => tableDoc.toggleKey(0),
  },
});

mount(LibraryPanelPage, { target: document.getElementById('app')!, props: { messages, pending, width } });
document.body.dataset.ready = 'true';
