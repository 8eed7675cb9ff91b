// The Library panel's texts that depend on the file or the platform: shown names, tags and the reveal item.
import { splitFilePath } from './libraryPaths';

const tableExtension = /\.(?:wav|wave|wt)$/i;
const surgeExtension = /\.wt$/i;

/** A file's name as its row shows it: without a final ".wav", ".wave" or ".wt" in any case. */
export const shownFileName = (name: string): string => name.replace(tableExtension, '');

/** A Surge file, which its row tags "wt". */
export const isSurgeFile = (name: string): boolean => surgeExtension.test(name);

/** A draft's name as its row shows it. */
export const shownDraftName = (name: string): string => name.trim() || 'Untitled';

/** A draft row's name: a draft of a file is shown under the file's name, any other under its table's name. */
export const draftRowName = (state: { name: string; origin?: { path: string } }): string => {
  if (!state.origin) return shownDraftName(state.name);
  const { base, ext } = splitFilePath(state.origin.path);
  return base + ext;
};

/** What the rename field starts with: the file name without its last extension, which a rename keeps. */
export const renameStartText = (name: string): string => splitFilePath(name).base;

/** The name to rename to, as typed; none when the trimmed text is empty or the name it already has. */
export function renameTarget(typed: string, fileName: string): string | null {
  const trimmed = typed.trim();
  return trimmed === '' || trimmed === renameStartText(fileName) ? null : typed;
}

/** The system's file manager as the reveal item and the file-actions tooltip name it. */
export interface FileManagerTexts {
  revealLabel: string;
  actionsTitle: string;
}

export function fileManagerTexts(userAgent: string): FileManagerTexts {
  if (userAgent.includes('Windows')) {
    return { revealLabel: 'Show in File Explorer', actionsTitle: 'Duplicate, rename or show in File Explorer (or right-click)' };
  }
  if (userAgent.includes('Mac')) {
    return { revealLabel: 'Show in Finder', actionsTitle: 'Duplicate, rename or show in Finder (or right-click)' };
  }
  return {
    revealLabel: 'Show in File Manager',
    actionsTitle: 'Duplicate, rename or show in the file manager (or right-click)',
  };
}
