// What the Library panel's buttons, rows and menu items do, each reported through the root's notification.
//
// Failures never escape: each is reported as a notification naming the action, with the store's or host's
// text unchanged, so a row's click handler can fire and forget.
import type { LibraryLocation } from '../document/libraryLocation';
import type { PendingSample } from '../importing/classifyTableFile';
import type { LibraryEntry } from '../platform/libraryListing';
import type { DraftStore } from './drafts.svelte';
import type { LibraryFiles } from './libraryFiles';
import { fileNameOf } from './libraryPaths';
import { shownDraftName } from './libraryLabels';
import type { LibraryStore } from './libraryStore.svelte';

export const folderAddedSignal = 'libraryFolderAdded';

export interface LibraryPanelContext {
  store: Pick<LibraryStore, 'ensureDeviceRoot' | 'addFolder' | 'newFolder' | 'duplicate'>;
  files: Pick<LibraryFiles, 'openLibraryFile' | 'renameLibraryFile' | 'revealInFileManager' | 'saveIntoFolder'>;
  drafts: Pick<DraftStore, 'restore' | 'discard'>;
  runBusy<T>(label: string, work: () => Promise<T>): Promise<T>;
  confirmDiscard(what: string): Promise<boolean>;
  telemetrySignal(name: string): void;
  notify(text: string): void;
  /** A recording opened from the library, for the Sample dialog. */
  onpending(pending: PendingSample): void;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function libraryPanelActions(ctx: LibraryPanelContext) {
  const { store, files, drafts, notify } = ctx;

  /** Runs `work`; a failure is reported as `<failed>: <message>`. */
  async function reported(failed: string, work: () => Promise<void>): Promise<void> {
    try {
      await work();
    } catch (error) {
      notify(`${failed}: ${messageOf(error)}`);
    }
  }

  return {
    ensureDeviceRoot: () => reported('Couldn’t open the library', () => store.ensureDeviceRoot()),

    /** The header's and the empty tree's add button; a cancelled choice does nothing. */
    addFolder: () =>
      reported('Couldn’t add folder', async () => {
        if (await store.addFolder()) ctx.telemetrySignal(folderAddedSignal);
      }),

    /** The end of the new-folder field: `typed` is made into a folder here unless it is blank. */
    newFolder: (folder: LibraryLocation, typed: string) =>
      reported('Couldn’t create folder', async () => {
        const name = typed.trim();
        if (name !== '') await store.newFolder(folder, name);
      }),

    openFile: (rootId: string, entry: LibraryEntry) =>
      reported(`Couldn’t open ${entry.name}`, async () => {
        const pending = await ctx.runBusy(`Opening ${entry.name}…`, () => files.openLibraryFile(rootId, entry));
        if (pending) ctx.onpending(pending);
        else notify(`Opened ${entry.name}`);
      }),

    saveInto: (folder: LibraryLocation) =>
      reported('Couldn’t save', async () => {
        notify(await ctx.runBusy('Saving…', () => files.saveIntoFolder(folder)));
      }),

    duplicate: (location: LibraryLocation) =>
      reported('Couldn’t duplicate', async () => {
        notify(`Duplicated as ${fileNameOf(await store.duplicate(location))}`);
      }),

    /** `typed` as typed, once the panel has found it worth a rename. */
    rename: (location: LibraryLocation, typed: string) =>
      reported('Couldn’t rename', async () => {
        await files.renameLibraryFile(location, typed);
      }),

    reveal: (location: LibraryLocation) => reported('Couldn’t show the file', () => files.revealInFileManager(location)),

    /** Brings a draft back; the table it replaces is kept as a draft when it needs one. */
    restoreDraft: (id: number, name: string) =>
      reported(`Couldn’t open ${shownDraftName(name)}`, async () => {
        drafts.restore(id);
      }),

    /** Throws a draft away once the user has confirmed it by its name. */
    discardDraft: (id: number, name: string) =>
      reported('Couldn’t discard the draft', async () => {
        if (await ctx.confirmDiscard(`“${shownDraftName(name)}”`)) drafts.discard(id);
      }),
  };
}

export type LibraryPanelActions = ReturnType<typeof libraryPanelActions>;
