// Reading a stored scale, the tablet viewport text, and the plain-browser means of applying a scale.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initialViewport, isTabletAgent, parseUiScale, rewriteViewport, scaleText, viewportContent } from './uiScale.svelte';

describe('parseUiScale', () => {
  it.each([
    ['nothing stored', null, 1],
    ['empty', '', 1],
    ['not a number', 'big', 1],
    ['0', '0', 1],
    ['3', '3', 1],
    ['just under the floor', '0.49', 1],
    ['the floor', '0.5', 0.5],
    ['the ceiling', '2', 2],
    ['a step', '1.15', 1.15],
    ['Infinity', 'Infinity', 1],
    ['hexadecimal', '0x2', 1],
    ['binary', '0b1', 1],
    ['an exponent', '1e0', 1],
    ['a sign', '+1.5', 1],
    ['blanks around it', ' 1.5 ', 1],
    ['a dot without digits after it', '1.', 1],
    ['trailing zeros', '1.50', 1.5],
  ])('%s', (_name, text, expected) => {
    expect(parseUiScale(text)).toBe(expected);
  });
});

describe('viewport text', () => {
  it('at 1.3 on a 1024 px wide viewport: 788 px (787.7 rounded), scaling fixed at 1.3', () => {
    expect(viewportContent(1.3, 1024)).toBe(
      'width=788, initial-scale=1.3, minimum-scale=1.3, maximum-scale=1.3, user-scalable=no, viewport-fit=cover',
    );
  });

  it('at 1 is exactly the page’s own initial content', () => {
    expect(viewportContent(1, 788)).toBe('width=device-width, initial-scale=1.0, viewport-fit=cover');
  });

  it.each([
    [0.75, '0.75'],
    [1.15, '1.15'],
    [1.5, '1.5'],
    [2, '2'],
  ])('scale %d is written as %s', (scale, text) => {
    expect(scaleText(scale)).toBe(text);
  });

  it.each([
    ['an iPad', 'Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)', 0, true],
    ['an iPad presenting as a Mac', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, true],
    ['a Mac desktop', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 0, false],
    ['Windows with touch', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 10, false],
  ])('tablet test: %s', (_name, ua, touch, expected) => {
    expect(isTabletAgent(ua, touch)).toBe(expected);
  });
});

describe('rewriteViewport', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubPage(visualViewport: { width: number; scale: number } | null, innerWidth = 0) {
    const meta = { content: initialViewport, setAttribute: (_: string, v: string) => (meta.content = v) };
    vi.stubGlobal('document', { querySelector: (sel: string) => (sel === 'meta[name="viewport"]' ? meta : null) });
    vi.stubGlobal('window', { visualViewport, innerWidth });
    return meta;
  }

  it('measures the visual viewport at its current scale, and restores the initial content at 1', () => {
    const meta = stubPage({ width: 1024, scale: 1 });
    rewriteViewport(1.3);
    expect(meta.content).toContain('width=788,');
    // Already zoomed: 787.7 CSS px at 1.3 is the same 1024 device px, so 0.85 gives 1205.
    const again = stubPage({ width: 1024 / 1.3, scale: 1.3 });
    rewriteViewport(0.85);
    expect(again.content).toBe(
      'width=1205, initial-scale=0.85, minimum-scale=0.85, maximum-scale=0.85, user-scalable=no, viewport-fit=cover',
    );
    rewriteViewport(1);
    expect(again.content).toBe(initialViewport);
  });

  it('without a visual viewport scales the inner width by the scale last written', () => {
    stubPage({ width: 1000, scale: 1 });
    rewriteViewport(1.25);
    // The layout width is now 800 CSS px, showing 1000 device px at 1.25.
    const meta = stubPage(null, 800);
    rewriteViewport(2);
    expect(meta.content).toContain('width=500,');
  });

  it('does nothing without a viewport meta element', () => {
    vi.stubGlobal('document', { querySelector: () => null });
    vi.stubGlobal('window', { visualViewport: { width: 1, scale: 1 }, innerWidth: 1 });
    expect(() => rewriteViewport(1.3)).not.toThrow();
  });
});
