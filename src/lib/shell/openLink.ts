// Opening a web link outside the program: the host's opener in the desktop shell, a new tab elsewhere.
import { isNativeShell } from '../platform/platform';

/**
 * Hands `url` to the system's browser. Callers start it and do not wait: an address the host's
 * opener refuses rejects, and the page's logging reports the unhandled rejection.
 */
export async function openLink(url: string): Promise<void> {
  if (isNativeShell) {
    // Loaded on first use: most runs never open a link.
    const { opener } = await import('../platform/hostServices');
    await opener.openUrl(url);
    return;
  }
  // The opened page gets no handle back to the program's window.
  window.open(url, '_blank', 'noopener');
}
