import { describe, expect, it } from 'vitest';
import {
  defaultLayout,
  draggedLibWidth,
  draggedSheetShare,
  draggedSideWidth,
  draggedTableShare,
  parseLayout,
  shownSideTab,
} from './layout';

describe('parseLayout', () => {
  it.each([
    ['nothing stored', null],
    ['unreadable JSON', '{libWidth: 3'],
    ['a list', '[1, 2]'],
    ['a number', '7'],
  ])('gives the defaults for %s', (_, text) => {
    expect(parseLayout(text)).toEqual(defaultLayout());
  });

  it.each([
    ['a narrow library', { libWidth: 100 }, { libWidth: 160 }],
    ['a wide library', { libWidth: 900 }, { libWidth: 420 }],
    ['a narrow side panel', { sideWidth: 10 }, { sideWidth: 310 }],
    ['a wide side panel', { sideWidth: 481 }, { sideWidth: 480 }],
    ['a width that is no number', { libWidth: 'wide', sideWidth: null }, { libWidth: 220, sideWidth: 320 }],
    ['shares beyond their drag limits', { tableShare: 0.95, sheetShare: 0.05 }, { tableShare: 0.95, sheetShare: 0.05 }],
  ])('clamps the widths but keeps the shares: %s', (_, stored, expected) => {
    expect(parseLayout(JSON.stringify(stored))).toMatchObject(expected);
  });

  it('overlays the stored fields and keeps the ones it does not know', () => {
    const layout = parseLayout(JSON.stringify({ libOpen: false, sideTab: 'play', later: { a: 1 } }));
    expect(layout).toEqual({ ...defaultLayout(), libOpen: false, sideTab: 'play', later: { a: 1 } });
  });
});

describe('splitter drags', () => {
  it.each([
    ['library widens with the pointer', draggedLibWidth(220, 50), 270],
    ['library stops at 160', draggedLibWidth(220, -200), 160],
    ['library stops at 420', draggedLibWidth(220, 400), 420],
    ['a drag of no distance (NaN) gives the narrowest library, never NaN', draggedLibWidth(220, NaN), 160],
    ['side panel widens as the pointer goes left', draggedSideWidth(320, -40), 360],
    ['side panel stops at 310', draggedSideWidth(320, 40), 310],
    ['side panel stops at 480', draggedSideWidth(320, -400), 480],
    ['table share follows the pointer over the centre height', draggedTableShare(0.5, 100, 1000), 0.6],
    ['a stored 0.95 is clamped once dragged', draggedTableShare(0.95, 0, 1000), 0.85],
    ['table share stops at 0.15', draggedTableShare(0.5, -900, 1000), 0.15],
    ['a centre of no height counts as 1 px', draggedTableShare(0.5, 0.1, 0), 0.6],
    ['the sheet grows as the pointer goes up', draggedSheetShare(0.38, -100, 1000), 0.48],
    ['the sheet stops at 0.2', draggedSheetShare(0.38, 500, 1000), 0.2],
    ['the sheet stops at 0.65', draggedSheetShare(0.38, -900, 1000), 0.65],
  ])('%s', (_, got, want) => {
    expect(got).toBeCloseTo(want, 12);
  });
});

describe('shownSideTab', () => {
  it.each([
    ['library', true, 'library'],
    ['library', false, 'edit'],
    ['play', false, 'play'],
    ['edit', true, 'edit'],
  ] as const)('%s in the narrow layout %s shows %s', (tab, narrow, shown) => {
    expect(shownSideTab(tab, narrow)).toBe(shown);
  });
});
