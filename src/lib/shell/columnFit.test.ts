// The columns folded for the centre's room, and the centre's height shared when it is short.
import { describe, expect, it } from 'vitest';
import { centreMinimums, fitColumns, type Column, type RowRoom } from './columnFit';

const room = (row: number, over: Partial<RowRoom> = {}): RowRoom => ({
  row,
  libOpen: true,
  sideOpen: true,
  libWidth: 220,
  sideWidth: 320,
  peek: null,
  ...over,
});

const shows = (r: RowRoom) => {
  const fit = fitColumns(r);
  return [fit.libOpen, fit.sideOpen, fit.folded.libOpen, fit.folded.sideOpen];
};

describe('fitColumns', () => {
  // 220 + 320 + 360 = 900 keeps both; 34 + 320 + 360 = 714 keeps the side panel; 220 + 34 + 360 = 614 the library.
  it.each([
    ['a wide row', room(1600), ['open', 'open', false, false]],
    ['exactly room for both', room(900), ['open', 'open', false, false]],
    ['a pixel short: the library folds first', room(899), ['rail', 'open', true, false]],
    ['760 × 560 at 100 %', room(760), ['rail', 'open', true, false]],
    ['exactly room for the side panel', room(714), ['rail', 'open', true, false]],
    ['a pixel short of that: both fold', room(713), ['rail', 'rail', true, true]],
    ['1024 × 700 at 150 %', room(683), ['rail', 'rail', true, true]],
    ['760 × 560 at 150 %', room(507), ['rail', 'rail', true, true]],
    ['a row not measured yet', room(0), ['open', 'open', false, false]],
    ['the library alone, with room', room(614, { sideOpen: false }), ['open', 'rail', false, false]],
    ['the library alone, a pixel short', room(613, { sideOpen: false }), ['rail', 'rail', true, false]],
    ['the side panel alone, a pixel short', room(713, { libOpen: false }), ['rail', 'rail', false, true]],
    ['both closed by hand', room(400, { libOpen: false, sideOpen: false }), ['rail', 'rail', false, false]],
    ['wider columns', room(1100, { libWidth: 420, sideWidth: 480 }), ['rail', 'open', true, false]],
  ] as const)('%s', (_, r, expected) => {
    expect(shows(r)).toEqual(expected);
  });

  it('opens the columns again in the reverse order as the row grows', () => {
    const seen: string[] = [];
    for (let row = 500; row <= 1000; row++) {
      const fit = fitColumns(room(row));
      const state = `${fit.libOpen}/${fit.sideOpen}`;
      if (seen[seen.length - 1] !== state) seen.push(state);
    }
    expect(seen).toEqual(['rail/rail', 'rail/open', 'open/open']);
  });

  it.each([
    ['the library where it fits alone', room(683), 'libOpen', ['open', 'rail', true, true]],
    ['the side panel where it does not', room(683), 'sideOpen', ['rail', 'over', true, true]],
    ['the library where nothing fits', room(507), 'libOpen', ['over', 'rail', true, true]],
    ['the library beside an open side panel, which folds', room(760), 'libOpen', ['open', 'rail', true, true]],
    ['the library beside a side panel closed by hand', room(560, { sideOpen: false }), 'libOpen', ['over', 'rail', true, false]],
    ['a column that is open anyway', room(1600), 'libOpen', ['open', 'open', false, false]],
    ['a column that has room', room(760), 'sideOpen', ['rail', 'open', true, false]],
    ['a column closed by hand', room(507, { libOpen: false }), 'libOpen', ['rail', 'rail', false, true]],
  ] as const)('a rail shows %s', (_, r, peek: Column, expected) => {
    expect(shows({ ...r, peek })).toEqual(expected);
  });
});

describe('centreMinimums', () => {
  const heads = {
    tableHead: 40,
    editorHead: 40,
    editorBody: 180,
    editorBodyFloor: 60,
    editorBars: 40,
    tableBody: 72,
    tableBodyFloor: 48,
  };
  // The editor needs 40 + 180 + 40 = 260; the table's head and border 41; the table's body gives way down to 48, the
  // editor's down to its floor, 60.
  it.each([
    ['room for all', 600, { table: 113, editor: 260, body: 180 }],
    ['exactly room for all', 373, { table: 113, editor: 260, body: 180 }],
    ['short: the table’s body gives way first', 367, { table: 107, editor: 260, body: 180 }],
    ['down to its floor', 349, { table: 89, editor: 260, body: 180 }],
    ['a pixel short of that: the table keeps its head alone, the editor takes the rest', 348, { table: 41, editor: 307, body: 180 }],
    ['the table’s head alone leaves exactly room', 301, { table: 41, editor: 260, body: 180 }],
    ['shorter: the editor’s body gives way, its bars stay', 250, { table: 41, editor: 209, body: 129 }],
    ['down to its floor', 181, { table: 41, editor: 140, body: 60 }],
    ['past that the editor scrolls under its head', 150, { table: 41, editor: 109, body: 60 }],
    ['no room at all: the heads stay', 30, { table: 41, editor: 40, body: 60 }],
  ])('%s', (_, centre, expected) => {
    expect(centreMinimums({ centre, ...heads })).toEqual(expected);
  });

  it('keeps a body without give-way whole, and scrolls it', () => {
    const harmonics = { ...heads, editorBody: 200, editorBodyFloor: 200, editorBars: 90 };
    expect([400, 300].map((centre) => centreMinimums({ centre, ...harmonics }))).toEqual([
      { table: 41, editor: 359, body: 200 },
      { table: 41, editor: 259, body: 200 },
    ]);
  });
});
