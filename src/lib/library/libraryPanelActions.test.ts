import { describe, expect, it, vi } from 'vitest';
import type { PendingSample } from '../importing/classifyTableFile';
import { folderAddedSignal, libraryPanelActions, type LibraryPanelContext } from './libraryPanelActions';

const folder = { rootId: 'u1', path: '/t' };
const pad = { rootId: 'u1', path: '/t/Pad.wav' };
const padEntry = { name: 'Pad.wav', path: '/t/Pad.wav', dir: false };
const recording = { name: 'take.wav' } as PendingSample;

/** A panel over stores that do as `over` says, recording notifications, signals, busy labels and pending samples. */
function panel(over: { store?: object; files?: object; drafts?: object; confirm?: boolean } = {}) {
  const seen = { notes: [] as string[], signals: [] as string[], busy: [] as string[], pending: [] as PendingSample[] };
  const ctx: LibraryPanelContext = {
    store: {
      ensureDeviceRoot: async () => {},
      addFolder: async () => ({ id: 'u1', name: 'Tables', kind: 'folder', path: '/t' }),
      newFolder: vi.fn(async () => {}),
      duplicate: async () => '/t/Pad copy 2.wav',
      ...over.store,
    },
    files: {
      openLibraryFile: async () => null,
      renameLibraryFile: vi.fn(async () => '/t/Deep.wav'),
      revealInFileManager: async () => {},
      saveIntoFolder: async () => 'Saved Bass 2.wav',
      ...over.files,
    },
    drafts: { restore: vi.fn(), discard: vi.fn(), ...over.drafts },
    runBusy: (label, work) => {
      seen.busy.push(label);
      return work();
    },
    confirmDiscard: vi.fn(async () => over.confirm ?? true),
    telemetrySignal: (name) => seen.signals.push(name),
    notify: (text) => seen.notes.push(text),
    onpending: (p) => seen.pending.push(p),
  };
  return { actions: libraryPanelActions(ctx), ctx, seen };
}

describe('what the panel reports', () => {
  it.each<[string, (p: ReturnType<typeof panel>) => Promise<void>, string[], string[]]>([
    ['an opened file', (p) => p.actions.openFile('u1', padEntry), ['Opened Pad.wav'], ['Opening Pad.wav…']],
    ['a save into a folder, by the text it returns', (p) => p.actions.saveInto(folder), ['Saved Bass 2.wav'], ['Saving…']],
    ['a copy, by its file name', (p) => p.actions.duplicate(pad), ['Duplicated as Pad copy 2.wav'], []],
    ['a rename, not at all', (p) => p.actions.rename(pad, 'Deep'), [], []],
  ])('%s', async (_, act, notes, busy) => {
    const p = panel();
    await act(p);
    expect(p.seen.notes).toEqual(notes);
    expect(p.seen.busy).toEqual(busy);
  });

  it.each<[string, object, (p: ReturnType<typeof panel>) => Promise<void>, string]>([
    [
      'the library',
      { store: { ensureDeviceRoot: () => Promise.reject(new Error('No folder')) } },
      (p) => p.actions.ensureDeviceRoot(),
      'Couldn’t open the library: No folder',
    ],
    [
      'adding a folder',
      { store: { addFolder: () => Promise.reject(new Error('Denied')) } },
      (p) => p.actions.addFolder(),
      'Couldn’t add folder: Denied',
    ],
    [
      'making a folder',
      { store: { newFolder: () => Promise.reject(new Error('Exists')) } },
      (p) => p.actions.newFolder(folder, 'Bass'),
      'Couldn’t create folder: Exists',
    ],
    [
      'opening a file',
      { files: { openLibraryFile: () => Promise.reject(new Error('Not a WAV')) } },
      (p) => p.actions.openFile('u1', padEntry),
      'Couldn’t open Pad.wav: Not a WAV',
    ],
    [
      'saving',
      { files: { saveIntoFolder: () => Promise.reject(new Error('Disk full')) } },
      (p) => p.actions.saveInto(folder),
      'Couldn’t save: Disk full',
    ],
    [
      'duplicating',
      { store: { duplicate: () => Promise.reject(new Error('Gone')) } },
      (p) => p.actions.duplicate(pad),
      'Couldn’t duplicate: Gone',
    ],
    [
      'renaming',
      { files: { renameLibraryFile: () => Promise.reject(new Error('Enter a name.')) } },
      (p) => p.actions.rename(pad, '/'),
      'Couldn’t rename: Enter a name.',
    ],
    [
      'revealing',
      { files: { revealInFileManager: () => Promise.reject('No file manager') } },
      (p) => p.actions.reveal(pad),
      'Couldn’t show the file: No file manager',
    ],
    [
      'restoring a draft',
      {
        drafts: {
          restore: () => {
            throw new Error('Bad table');
          },
        },
      },
      (p) => p.actions.restoreDraft(2, ' '),
      'Couldn’t open Untitled: Bad table',
    ],
  ])('a failure of %s names the action and passes the text on', async (_, over, act, note) => {
    const p = panel(over);
    await expect(act(p)).resolves.toBeUndefined();
    expect(p.seen.notes).toEqual([note]);
  });
});

describe('what the panel does', () => {
  it.each<[string, object, string[]]>([
    ['a folder added', {}, [folderAddedSignal]],
    ['a cancelled choice', { addFolder: async () => null }, []],
  ])('signals %s, and only when a root comes back', async (_, store, signals) => {
    const p = panel({ store });
    await p.actions.addFolder();
    expect([p.seen.signals, p.seen.notes]).toEqual([signals, []]);
  });

  it('hands a recording to the Sample dialog and says nothing of it', async () => {
    const p = panel({ files: { openLibraryFile: async () => recording } });
    await p.actions.openFile('u1', { name: 'take.wav', path: '/t/take.wav', dir: false });
    expect([p.seen.pending, p.seen.notes]).toEqual([[recording], []]);
  });

  it.each([
    ['a name', ' Bass ', 'Bass'],
    ['blanks', '   ', null],
  ])('makes a folder from %s, trimmed', async (_, typed, made) => {
    const p = panel();
    await p.actions.newFolder(folder, typed);
    expect(p.ctx.store.newFolder).toHaveBeenCalledTimes(made === null ? 0 : 1);
    if (made !== null) expect(p.ctx.store.newFolder).toHaveBeenCalledWith(folder, made);
  });

  it.each([
    ['confirmed', true, [[4]]],
    ['refused', false, []],
  ])('asks by the draft’s name in quotes before throwing it away, %s', async (_, answer, discarded) => {
    const p = panel({ confirm: answer });
    await p.actions.discardDraft(4, ' Growl ');
    expect(p.ctx.confirmDiscard).toHaveBeenCalledWith('“Growl”');
    expect(vi.mocked(p.ctx.drafts.discard).mock.calls).toEqual(discarded);
  });
});
