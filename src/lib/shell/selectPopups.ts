// A select's popup follows the select. The desktop shell draws the popup from the options it had when it opened and
// is told of no later change, so a choice from it could name an option that has gone: choosing item 50 of a list
// now one long leaves the select with no selection and fires `change`. What it does hear is the select losing the
// focus, so a focused select is blurred in the same task as any change to its options, to its being disabled or to
// its being hidden (its own attributes or an ancestor's), before the popup can hand in a choice. A select that keeps
// its place takes the focus back at once, so the keyboard stays where it was. A select that is removed can't be
// blurred here: Svelte takes the element out before any teardown of its runs, so that case stays as WebKit leaves it.

const shownAttributes = ['disabled', 'hidden', 'style', 'class'];

/** Whether `select` can no longer hold the focus: disabled (itself or by its fieldset), hidden or gone. */
const outOfReach = (select: HTMLSelectElement): boolean =>
  !select.isConnected || select.matches(':disabled') || select.getClientRects().length === 0;

/** From now on every focused select of `root` is blurred as its options change or it is disabled or hidden.
 * Returns the function that stops it. */
export function followSelectPopups(root: Document): () => void {
  let focused: HTMLSelectElement | null = null;
  const observer = new MutationObserver((records) => {
    const select = focused;
    if (!select || root.activeElement !== select) return;
    // Its options: their list, their texts, labels, values or states.
    const options = records.some((r) => (r.target === select ? r.type === 'childList' : select.contains(r.target)));
    // Itself or an ancestor, only where that leaves it disabled or hidden: a class the page sets on focus must not
    // bring the blur and the focus round again.
    const reach = records.some((r) => r.type === 'attributes' && r.target.contains(select)) && outOfReach(select);
    if (!options && !reach) return;
    select.blur();
    if (!outOfReach(select)) select.focus({ preventScroll: true });
  });
  const onFocusIn = (e: FocusEvent): void => {
    if (!(e.target instanceof HTMLSelectElement) || e.target === focused) return;
    focused = e.target;
    observer.disconnect();
    observer.observe(root, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: [...shownAttributes, 'label', 'value', 'selected'],
    });
  };
  const onFocusOut = (e: FocusEvent): void => {
    // The refocus above comes back through focusin before anything else can change.
    if (e.target !== focused) return;
    focused = null;
    observer.disconnect();
  };
  root.addEventListener('focusin', onFocusIn);
  root.addEventListener('focusout', onFocusOut);
  return () => {
    root.removeEventListener('focusin', onFocusIn);
    root.removeEventListener('focusout', onFocusOut);
    observer.disconnect();
  };
}
