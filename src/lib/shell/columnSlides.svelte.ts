// The workspace row's two columns in motion: a toggle slides a column open or closed over `slideMs`, a rail shows
// a column folded for room without touching its stored flag (a peek), and a column lying over the centre closes
// on a press outside it. Which column shows how comes from `fitColumns`; this keeps what changes over time.
// Main thread only: one timer, for the slide under way.
import { fitColumns, type Column, type RowFit } from './columnFit';
import { railWidth } from './layout';

/** How long a slide lasts, ms: a little past the stylesheet's 0.2 s width transition, so a closing panel goes once it has eased. */
export const slideMs = 230;

/** The stored flags and widths of the columns (the layout), changed only by a toggle. */
export interface ColumnLayout {
  libOpen: boolean;
  sideOpen: boolean;
  libWidth: number;
  sideWidth: number;
}

export interface ColumnSlideHooks {
  /** Stores the layout after a toggle. */
  save: () => void;
  /** A slide is shown at once when motion is to be reduced. */
  reducedMotion: () => boolean;
  /** Canvases hold their redraws while a column's width eases, and draw once at its end. */
  holdRedraws: () => void;
  releaseRedraws: () => void;
}

export class ColumnSlides {
  /** The narrow portrait layout shows no columns in the row, so nothing folds or slides there. */
  narrow = $state(false);
  /** The row's layout width, CSS px; 0 while not yet measured. */
  rowWidth = $state(0);
  /** A column folded for room that its rail showed again; it stays shown until hidden, Escape or room. */
  peek: Column | null = $state(null);
  sliding = $state(false);
  slidingIn: Column | null = $state(null);
  slidingOut: Column | null = $state(null);
  // A column sliding closed keeps its panel until its slide ends.
  #shown: Record<Column, boolean> = $state({ libOpen: false, sideOpen: false });
  #timer: ReturnType<typeof setTimeout> | undefined;
  readonly #layout: ColumnLayout;
  readonly #hooks: ColumnSlideHooks;

  constructor(layout: ColumnLayout, hooks: ColumnSlideHooks) {
    this.#layout = layout;
    this.#hooks = hooks;
    this.#showFlags();
  }

  // The centre keeps its room by folding columns for as long as the window is small, never in the stored layout.
  #room(peek: Column | null) {
    const layout = this.#layout;
    return {
      row: this.narrow ? 0 : this.rowWidth,
      libOpen: layout.libOpen,
      sideOpen: layout.sideOpen,
      libWidth: layout.libWidth,
      sideWidth: layout.sideWidth,
      peek,
    };
  }

  readonly fit: RowFit = $derived(fitColumns(this.#room(this.peek)));

  /** Each column's width in the row, CSS px: its own when open in the row, else its rail's (one over the centre too). */
  readonly width: Record<Column, number> = $derived(this.#widths(this.fit));

  /** Whether a column shows its panel (else its rail): one sliding closed keeps it, one folded for room doesn't. */
  readonly content: Record<Column, boolean> = $derived({
    libOpen: this.fit.libOpen !== 'rail' || (this.#shown.libOpen && !this.fit.folded.libOpen),
    sideOpen: this.fit.sideOpen !== 'rail' || (this.#shown.sideOpen && !this.fit.folded.sideOpen),
  });

  /** The column lying over the centre, if any. */
  readonly overColumn: Column | null = $derived(
    this.fit.libOpen === 'over' ? 'libOpen' : this.fit.sideOpen === 'over' ? 'sideOpen' : null,
  );

  /** Opens or closes a column by its flag, easing its width unless the layout is narrow or motion reduced. */
  slide(column: Column): void {
    const open = !this.#layout[column];
    this.#layout[column] = open;
    this.#hooks.save();
    if (this.narrow || this.#hooks.reducedMotion()) {
      this.#shown[column] = open;
      return;
    }
    if (open) this.#shown[column] = true;
    this.sliding = true;
    // A column toggled again before its slide ended changes direction.
    if (open) {
      this.slidingIn = column;
      if (this.slidingOut === column) this.slidingOut = null;
    } else {
      this.slidingOut = column;
      if (this.slidingIn === column) this.slidingIn = null;
    }
    this.#hooks.holdRedraws();
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      this.sliding = false;
      this.slidingIn = this.slidingOut = null;
      this.#showFlags();
      this.#hooks.releaseRedraws();
    }, slideMs);
  }

  /** A rail: a column folded for room is shown without touching its flag; a closed one opens, shown even without room. */
  showColumnByRail(column: Column): void {
    if (this.fit.folded[column]) {
      this.peek = column;
      return;
    }
    this.slide(column);
    if (fitColumns(this.#room(null)).folded[column]) this.peek = column;
  }

  /** A column's hide button: a column shown by its rail folds again, leaving its flag as it was. */
  hideColumn(column: Column): void {
    if (this.peek === column) this.peek = null;
    else this.slide(column);
  }

  /** The narrow layout came or went: the columns show as their flags say, without a slide. */
  setNarrow(narrow: boolean): void {
    this.narrow = narrow;
    this.#showFlags();
  }

  /** An action for a column's element: while it lies over the centre, a press anywhere outside it closes it. */
  closeOver = (node: HTMLElement, column: Column | null): { update: (c: Column | null) => void; destroy: () => void } => {
    let current = column;
    const press = (e: PointerEvent) => {
      // A menu or dialog opened from the column is still the column's business.
      const target = e.target as Element;
      if (current && !node.contains(target) && !target.closest?.('[role="menu"], [role="dialog"]')) this.peek = null;
    };
    window.addEventListener('pointerdown', press, true);
    return {
      update: (c) => (current = c),
      destroy: () => window.removeEventListener('pointerdown', press, true),
    };
  };

  /**
   * A peek means nothing once its column has room of its own, and must not come back when the window shrinks
   * again: the root runs this in an effect, so it follows every change of the room.
   */
  forgetStalePeek(): void {
    if (this.peek && !this.fit.folded[this.peek]) this.peek = null;
  }

  /** Ends a slide's timer, when the workspace goes. */
  stop(): void {
    clearTimeout(this.#timer);
  }

  #widths(fit: RowFit): Record<Column, number> {
    return {
      libOpen: fit.libOpen === 'open' ? this.#layout.libWidth : railWidth,
      sideOpen: fit.sideOpen === 'open' ? this.#layout.sideWidth : railWidth,
    };
  }

  #showFlags(): void {
    this.#shown.libOpen = this.#layout.libOpen;
    this.#shown.sideOpen = this.#layout.sideOpen;
  }
}
