// The one transient message over the workspace: a newer one replaces it and restarts its time.
import { log } from '../platform/logging';

export const noticeMs = 2600;

export const notice: { text: string | null } = $state({ text: null });

let timer: ReturnType<typeof setTimeout> | undefined;

/**
 * Shows a text that is already in the log. The toast shows at most three lines of it, so the log is where
 * a long message (a plugin host's error, an exception's text) can be read whole.
 */
export function showNotice(text: string): void {
  notice.text = text;
  clearTimeout(timer);
  timer = setTimeout(() => {
    notice.text = null;
  }, noticeMs);
}

export function notify(text: string): void {
  log('info', `Notice: ${text}`);
  showNotice(text);
}
