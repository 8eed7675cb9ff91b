// An element action that gives a name clipped by its ellipsis its full text as a tooltip, and only then,
// so that a name shown whole leaves its row's own tooltip in view.
import { overflows } from '../shell/fitText';

export function clippedTitle(node: HTMLElement, text: string): { update(next: string): void; destroy(): void } {
  let full = text;
  // Measured when the pointer arrives, which is the only time a tooltip can show.
  const check = () => {
    if (overflows(node.scrollWidth, node.clientWidth)) node.title = full;
    else node.removeAttribute('title');
  };
  node.addEventListener('pointerenter', check);
  return {
    update(next: string) {
      full = next;
      if (node.hasAttribute('title')) node.title = next;
    },
    destroy() {
      node.removeEventListener('pointerenter', check);
    },
  };
}
