// Dialogs are loaded when they first open: none of them is part of the first view, and their code is a large share of
// the workspace's.
import { log } from '../platform/logging';

/**
 * The dialog's module, loaded on first use (later uses find it loaded). A failed load is logged and closes the dialog
 * again, so that no open flag is left without a dialog on screen: an open dialog holds back every shortcut.
 */
export function loadDialog<T>(load: () => Promise<T>, close: () => void): Promise<T> {
  return load().catch((error: unknown) => {
    log('error', `A dialog could not be loaded: ${error instanceof Error ? error.message : String(error)}`);
    close();
    return new Promise<never>(() => {});
  });
}
