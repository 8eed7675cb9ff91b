// Which Space presses a dialog's preview takes: every one except those typed into a field.

const clickableInputs = new Set(['range', 'checkbox', 'radio', 'button']);

/** True when the key's target takes typed text, so Space there must stay a blank. */
export function takesTyping(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('textarea')) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  const input = target.closest('input');
  return input !== null && !clickableInputs.has(input.type);
}

/** A Space press (down or up) that belongs to the preview rather than to the focused control. */
export const isPreviewSpace = (event: KeyboardEvent): boolean => event.key === ' ' && !takesTyping(event.target);
