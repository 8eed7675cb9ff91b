// A select's popup follows the select. The desktop shell draws the popup from the options it had when it opened and
// is told of no later change, so a choice from it could name an option that has gone: choosing item 50 of a list
// now one long leaves the select with no selection and fires `change`. What it does hear is the select losing the
// focus, so a focused select is blurred in the same task as any change to its options, to its being disabled or to
// its being hidden (its own attributes or an ancestor's), before the popup can hand in a choice. A select that keeps
// its place takes the focus back at once, so the keyboard stays where it was. A removal sends the popup nothing
// either, and once the select is out of the document a blur does nothing, so the calls that take nodes out are
// watched too: the select is blurred just before it, or an ancestor, leaves (Svelte takes elements out before any
// teardown of theirs runs, so no action on the select could do it).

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
  // `node` is about to leave the document, or (`within`) its children are.
  const beforeRemoval = (node: Node, within = false): void => {
    const select = focused;
    if (!select || root.activeElement !== select || !node.contains(select) || (within && node === select)) return;
    select.blur();
  };
  const unwatch = watchRemovals(root, beforeRemoval);
  root.addEventListener('focusin', onFocusIn);
  root.addEventListener('focusout', onFocusOut);
  return () => {
    root.removeEventListener('focusin', onFocusIn);
    root.removeEventListener('focusout', onFocusOut);
    observer.disconnect();
    unwatch();
  };
}

type Removal = (node: Node, within?: boolean) => void;

/** Calls `before` ahead of each DOM call of `root`'s window that takes a node out, or all of a node's children;
 * returns the function that puts the calls back. */
function watchRemovals(root: Document, before: Removal): () => void {
  const view = root.defaultView;
  if (!view) return () => {};
  const restores: (() => void)[] = [];
  const wrap = (proto: object, name: string, target: (self: Node, args: unknown[]) => [Node, boolean] | null) => {
    const original = Reflect.get(proto, name) as (this: Node, ...args: unknown[]) => unknown;
    Reflect.set(proto, name, function (this: Node, ...args: unknown[]) {
      const node = target(this, args);
      if (node) before(...node);
      return original.apply(this, args);
    });
    restores.push(() => Reflect.set(proto, name, original));
  };
  const setter = (proto: object, name: string) => {
    const descriptor = Object.getOwnPropertyDescriptor(proto, name);
    const set = descriptor?.set;
    if (!descriptor || !set) return;
    Object.defineProperty(proto, name, {
      ...descriptor,
      set(this: Node, value: unknown) {
        before(this, true);
        set.call(this, value);
      },
    });
    restores.push(() => Object.defineProperty(proto, name, descriptor));
  };
  const leaving = (value: unknown): [Node, boolean] | null => (value instanceof view.Node ? [value, false] : null);
  const self = (node: Node): [Node, boolean] => [node, false];
  wrap(view.Element.prototype, 'remove', self);
  wrap(view.Element.prototype, 'replaceWith', self);
  wrap(view.Element.prototype, 'replaceChildren', (node) => [node, true]);
  wrap(view.Node.prototype, 'removeChild', (_, [child]) => leaving(child));
  wrap(view.Node.prototype, 'replaceChild', (_, [, old]) => leaving(old));
  setter(view.Node.prototype, 'textContent');
  setter(view.Element.prototype, 'innerHTML');
  return () => {
    for (const restore of restores.reverse()) restore();
  };
}
