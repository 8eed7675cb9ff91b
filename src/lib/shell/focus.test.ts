// The window-focus tracker: a refocusing press is ignored, the next one is not.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FocusTracker } from './focus';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('FocusTracker', () => {
  it('stays set while unfocused and for 400 ms after focus returns', () => {
    const t = new FocusTracker(false);
    t.lost();
    expect(t.justReturned).toBe(true);
    t.gained();
    vi.advanceTimersByTime(399);
    expect(t.justReturned).toBe(true);
    vi.advanceTimersByTime(1);
    expect(t.justReturned).toBe(false);
  });

  it('treats the press that arrives with the focus as refocusing, and the next press as outside', () => {
    const t = new FocusTracker(true);
    t.gained();
    t.pointerDown();
    // The popover's own handler runs in the same task as the press.
    expect(t.justReturned).toBe(true);
    vi.advanceTimersByTime(0);
    expect(t.justReturned).toBe(false);
  });

  it('a loss during the grace period cancels the pending clear', () => {
    const t = new FocusTracker(false);
    t.gained();
    vi.advanceTimersByTime(200);
    t.lost();
    vi.advanceTimersByTime(1000);
    expect(t.justReturned).toBe(true);
  });

  it('a press while focused changes nothing', () => {
    const t = new FocusTracker(false);
    t.pointerDown();
    vi.runAllTimers();
    expect(t.justReturned).toBe(false);
  });
});
