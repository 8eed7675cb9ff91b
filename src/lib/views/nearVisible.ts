// Whether elements lie within 200 px of the visible part of their scrolling list: one intersection observer per
// list, shared by all its thumbnails, since a long table would otherwise start one per frame.

const marginPx = 200;

type Listener = (near: boolean) => void;

const observers = new Map<Element | null, { observer: IntersectionObserver; listeners: Map<Element, Listener> }>();

/** The nearest ancestor that scrolls: a root margin reaches past only the root's own clipping, not a list's. */
export function scrollParent(element: Element): Element | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const { overflowX, overflowY } = getComputedStyle(e);
    if (/auto|scroll/.test(overflowX + overflowY)) return e;
  }
  return null;
}

/**
 * The list an element is observed against: the nearest ancestor marked `data-near-root`, found by a selector
 * match alone, or else the nearest one that scrolls. A list of hundreds of thumbnails marks itself, because reading
 * each ancestor's computed style while the list is being built forces a style pass per thumbnail.
 */
export function nearRoot(element: Element): Element | null {
  return element.closest('[data-near-root]') ?? scrollParent(element);
}

/** Tells onchange whenever the element comes near the visible area or leaves it; answers the stop function. */
export function observeNear(element: Element, onchange: Listener): () => void {
  const root = nearRoot(element);
  let entry = observers.get(root);
  if (!entry) {
    const listeners = new Map<Element, Listener>();
    const observer = new IntersectionObserver(
      (changes) => {
        for (const change of changes) listeners.get(change.target)?.(change.isIntersecting);
      },
      { root, rootMargin: `${marginPx}px` },
    );
    entry = { observer, listeners };
    observers.set(root, entry);
  }
  const { observer, listeners } = entry;
  listeners.set(element, onchange);
  observer.observe(element);
  return () => {
    observer.unobserve(element);
    listeners.delete(element);
    if (listeners.size === 0) {
      observer.disconnect();
      observers.delete(root);
    }
  };
}
