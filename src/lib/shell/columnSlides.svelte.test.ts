// The columns' slides, peeks and the close of a column over the centre, on a reactive layout and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ColumnSlides, slideMs, type ColumnLayout } from './columnSlides.svelte';

function rig(start: Partial<ColumnLayout> = {}, rowWidth = 1400) {
  const layout: ColumnLayout = $state({ libOpen: true, sideOpen: true, libWidth: 280, sideWidth: 320, ...start });
  const hooks = { save: vi.fn(), reducedMotion: vi.fn(() => false), holdRedraws: vi.fn(), releaseRedraws: vi.fn() };
  const slides = new ColumnSlides(layout, hooks);
  slides.rowWidth = rowWidth;
  const stop = () => slides.stop();
  return { layout, hooks, slides, stop };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ColumnSlides', () => {
  it('slides a column closed: its panel stays until the slide ends, redraws held meanwhile', () => {
    const { layout, hooks, slides, stop } = rig();
    slides.slide('libOpen');
    expect(layout.libOpen).toBe(false);
    expect(hooks.save).toHaveBeenCalledTimes(1);
    expect([slides.sliding, slides.slidingOut, slides.content.libOpen]).toEqual([true, 'libOpen', true]);
    expect(hooks.holdRedraws).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(slideMs - 1);
    expect(slides.content.libOpen).toBe(true);
    vi.advanceTimersByTime(1);
    expect([slides.sliding, slides.slidingOut, slides.content.libOpen]).toEqual([false, null, false]);
    expect(hooks.releaseRedraws).toHaveBeenCalledTimes(1);
    stop();
  });

  it('turns a slide round when the column is toggled again before it ends, with one timer', () => {
    const { layout, hooks, slides, stop } = rig();
    slides.slide('sideOpen');
    vi.advanceTimersByTime(slideMs / 2);
    slides.slide('sideOpen');
    expect([layout.sideOpen, slides.slidingIn, slides.slidingOut]).toEqual([true, 'sideOpen', null]);
    vi.advanceTimersByTime(slideMs / 2);
    expect(slides.sliding).toBe(true);
    vi.advanceTimersByTime(slideMs / 2);
    expect([slides.sliding, slides.slidingIn, slides.content.sideOpen]).toEqual([false, null, true]);
    expect(hooks.releaseRedraws).toHaveBeenCalledTimes(1);
    stop();
  });

  it.each([
    ['narrow', { narrow: true, reduced: false }],
    ['reduced motion', { narrow: false, reduced: true }],
  ])('shows a toggle at once when %s', (_name, { narrow, reduced }) => {
    const { hooks, slides, stop } = rig();
    hooks.reducedMotion.mockReturnValue(reduced);
    slides.setNarrow(narrow);
    slides.slide('libOpen');
    expect([slides.sliding, slides.content.libOpen]).toEqual([false, false]);
    expect(vi.getTimerCount()).toBe(0);
    stop();
  });

  it('a rail shows a column folded for room without its flag, and its hide button folds it again', () => {
    // 280 + 320 + 360 needs 960: at 900 the library folds to its rail.
    const { layout, hooks, slides, stop } = rig({}, 900);
    expect([slides.fit.libOpen, slides.content.libOpen]).toEqual(['rail', false]);
    slides.showColumnByRail('libOpen');
    expect([slides.peek, layout.libOpen, slides.content.libOpen]).toEqual(['libOpen', true, true]);
    expect(slides.fit.sideOpen).toBe('rail');
    slides.hideColumn('libOpen');
    expect([slides.peek, layout.libOpen, slides.fit.libOpen]).toEqual([null, true, 'rail']);
    expect(hooks.save).not.toHaveBeenCalled();
    stop();
  });

  it('a rail of a closed column without room opens it and peeks it; room of its own ends the peek for good', () => {
    const { layout, slides, stop } = rig({ libOpen: false }, 900);
    slides.showColumnByRail('libOpen');
    expect([layout.libOpen, slides.peek]).toEqual([true, 'libOpen']);
    slides.rowWidth = 950;
    slides.forgetStalePeek();
    expect(slides.peek).toBe('libOpen');
    slides.rowWidth = 1400;
    slides.forgetStalePeek();
    expect(slides.peek).toBe(null);
    slides.rowWidth = 900;
    slides.forgetStalePeek();
    expect([slides.peek, slides.fit.libOpen]).toEqual([null, 'rail']);
    stop();
  });

  it('a column over the centre closes on a press outside it, not inside it or in its menu', () => {
    const listeners = new Map<string, (e: PointerEvent) => void>();
    vi.stubGlobal('window', {
      addEventListener: (type: string, fn: (e: PointerEvent) => void) => listeners.set(type, fn),
      removeEventListener: (type: string) => listeners.delete(type),
    });
    try {
      // Even the side panel alone leaves under 360 px: it lies over the centre.
      const { slides, stop } = rig({ libOpen: false }, 600);
      slides.showColumnByRail('sideOpen');
      expect(slides.overColumn).toBe('sideOpen');
      // It keeps only its rail's room in the row.
      expect(slides.width.sideOpen).toBeLessThan(320);
      const inside = { closest: () => null };
      const menu = { closest: () => ({}) };
      const outside = { closest: () => null };
      const node = { contains: (t: unknown) => t === inside } as unknown as HTMLElement;
      const action = slides.closeOver(node, 'sideOpen');
      const press = (target: unknown) => listeners.get('pointerdown')!({ target } as unknown as PointerEvent);
      press(inside);
      press(menu);
      expect(slides.peek).toBe('sideOpen');
      press(outside);
      expect(slides.peek).toBe(null);
      action.destroy();
      expect(listeners.size).toBe(0);
      stop();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
