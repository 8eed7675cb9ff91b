// The one transient message over the workspace: a newer one replaces it and restarts its time.

export const noticeMs = 2600;

export const notice: { text: string | null } = $state({ text: null });

let timer: ReturnType<typeof setTimeout> | undefined;

export function notify(text: string): void {
  notice.text = text;
  clearTimeout(timer);
  timer = setTimeout(() => {
    notice.text = null;
  }, noticeMs);
}
