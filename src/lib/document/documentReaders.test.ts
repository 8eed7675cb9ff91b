// What the document's getters give is the table as it stands now, not something to keep: during a stroke the
// frames they return may be written again by the stroke's next move. What may be kept past the next notice comes
// from a keeping subscription or `capture`. These tests show the difference on a live stroke, and hold every place
// in the page that reads the getters to a use that keeps nothing past the next notice.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { FrameGestures, type PointerAt } from '../editors/frameGestures';
import { resetZoom } from '../editors/zoomWindow.svelte';
import { TableDocument, type Frame } from './tableDoc';

const n = 64;
const at = (x: number, v: number): PointerAt => ({ px: 14 + 150 * x, py: 114 - 100 * v, shift: false });
const frame = (seed: number) => Float32Array.from({ length: n }, (_, i) => Math.sin((seed + 1) * i * 0.1) * 0.5);

/** Frames of `lists` whose samples are no longer those they had when taken. */
function rewritten(lists: Map<readonly Frame[], Float32Array[]>): number {
  let count = 0;
  for (const [list, copies] of lists) list.forEach((f, i) => (count += f.every((v, t) => Object.is(v, copies[i][t])) ? 0 : 1));
  return count;
}

type Take = (doc: TableDocument) => readonly Frame[];

describe('what a reader takes from the document during a stroke', () => {
  beforeAll(() => dspReady());
  afterEach(() => resetZoom());

  // The first case is the hazard the getters' comments warn of; the others are the ways to keep frames safely.
  it.each<[string, Take, boolean]>([
    ['the frames getter, kept past the next move', (doc) => doc.frames, true],
    ['the state getter, kept past the next move', (doc) => doc.state.frames, true],
    ['a snapshot', (doc) => doc.capture().frames, false],
    [
      'a keeping subscription',
      (doc) => {
        let kept: readonly Frame[] = [];
        doc.subscribe((s) => (kept = s.frames))();
        return kept;
      },
      false,
    ],
  ])('%s', (_, take, seesRewrites) => {
    const doc = new TableDocument();
    doc.load(
      'Readers',
      Array.from({ length: 256 }, (_, i) => frame(i)),
    );
    doc.selectAll();
    // Only the passing observers the workspace uses are subscribed, so the stroke may use its memory again.
    const stop = doc.passing.subscribe(() => {});
    const taken = new Map<readonly Frame[], Float32Array[]>();
    const editor = new FrameGestures(doc);
    editor.tool = 'pencil';
    editor.setSize(178, 228);
    editor.press(at(0.05, 0.5));
    for (let k = 1; k < 10; k++) {
      const list = take(doc);
      if (!taken.has(list))
        taken.set(
          list,
          list.map((f) => f.slice()),
        );
      editor.move(at(((k * 7) % 20) / 20 + 0.02, Math.sin(k) * 0.8));
    }
    editor.release();
    stop();
    if (seesRewrites) expect(rewritten(taken)).toBeGreaterThan(0);
    else expect(rewritten(taken)).toBe(0);
  });
});

// Every file of the page that reads the document's `frames`, `current` or `state` (the document itself, or a
// state a passing observer was given), with what it does with what it reads. A new reader fails here until its
// use is checked against the rule above and written down; a reader that goes must leave the list too.
const uses = {
  'passing state': 'reads a state given to a passing observer, within that notice',
  'reads now': 'reads, computes and lets go within the call',
  'gesture source': 'a gesture taking its own sources, which its pool never writes',
  'registered holder': 'keeps frames as a registered frame holder, which no pool writes',
  'identity only': 'keeps a list or frame only to compare its identity later',
  copies: 'copies the samples it keeps',
} as const;

const readers: Record<string, (keyof typeof uses)[]> = {
  'src/App.svelte': ['passing state'],
  'src/components/editors/BoundsBar.svelte': ['reads now'],
  'src/components/editors/FrameEditor.svelte': ['reads now'],
  'src/components/editors/HarmonicsEditor.svelte': ['reads now'],
  'src/components/export/ExportDialog.svelte': ['passing state', 'reads now'],
  'src/components/importing/BuildDialog.svelte': ['passing state'],
  // A morph source is taken from the table with no stroke running (the dialog is modal); before a stroke's own
  // moves no pool has memory to give, so those frames are never written.
  'src/components/importing/MorphDialog.svelte': ['reads now'],
  'src/components/views/FrameStrip.svelte': ['passing state'],
  'src/lib/audition/audio.ts': ['registered holder'],
  // A gesture's end hands the document's table to the table feed, a registered holder.
  'src/lib/audition/audition.svelte.ts': ['registered holder'],
  'src/lib/document/gestureFramePool.ts': ['identity only'],
  'src/lib/document/transitions.svelte.ts': ['reads now', 'identity only'],
  'src/lib/editors/editPanel.ts': ['gesture source'],
  'src/lib/editors/frameGestures.ts': ['gesture source', 'reads now'],
  'src/lib/editors/harmonicsDrag.ts': ['gesture source'],
  'src/lib/editors/phaseActions.ts': ['reads now'],
  'src/lib/editors/sizePicker.ts': ['identity only'],
  'src/lib/library/libraryFiles.ts': ['reads now', 'identity only'],
  // A new edit of the unsaved table is told apart from a repaint by the frame list's identity.
  'src/lib/library/unsavedReport.ts': ['identity only'],
  'src/lib/shell/frameMenu.ts': ['copies', 'reads now'],
  'src/lib/views/gridLayer.ts': ['passing state'],
};

const root = resolve(import.meta.dirname, '../../..');
const read = /\b(?:tableDoc|doc|document|this\.doc|this\.#doc)\.(?:frames|current|state)\b/;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'generated' ? [] : sources(path);
    return /\.(ts|svelte)$/.test(e.name) && !/\.test\.ts$/.test(e.name) ? [path] : [];
  });
}

describe('the readers of the document', () => {
  it('are each listed with a use that keeps nothing past the next notice', () => {
    const found = sources(join(root, 'src'))
      .filter((path) => read.test(readFileSync(path, 'utf8')))
      .map((path) => relative(root, path))
      .sort();
    expect(found).toEqual(Object.keys(readers).sort());
  });
});
