// Which of the strip's frames is the current one and which are further selected, one entry per frame. The strip
// keeps the entries in a state array, each index its own signal: a selection change, as a followed playhead brings
// many times a second, writes the entries whose mark changed and no others, so only those buttons re-render,
// where a mark read from the whole selection would re-render every button of a long table.

/** A frame's mark: plain, the current frame, or one of the further selected. */
export type StripMark = 0 | 1 | 2;
export const plain = 0;
export const current = 1;
export const further = 2;

const markOf = (i: number, selected: number, selection: ReadonlySet<number>): StripMark =>
  i === selected ? current : selection.has(i) ? further : plain;

/**
 * The marks of `count` frames with `selected` current and `selection` selected: `marks` itself with only its
 * changed entries written, or a new list when the count changed. `from` is what `marks` was marked for, when known.
 */
export function updateMarks(
  marks: StripMark[],
  count: number,
  selected: number,
  selection: ReadonlySet<number>,
  from?: { selected: number; selection: ReadonlySet<number> },
): StripMark[] {
  if (marks.length !== count) return Array.from({ length: count }, (_, i) => markOf(i, selected, selection));
  // The same selection with another current frame (a followed playhead's step): only the frame it left and the
  // one it reached can change, and nothing is read of the others.
  if (from && from.selection === selection && from.selected >= 0 && from.selected < count) {
    for (const i of [from.selected, selected]) {
      const mark = markOf(i, selected, selection);
      if (marks[i] !== mark) marks[i] = mark;
    }
    return marks;
  }
  for (let i = 0; i < count; i++) {
    const mark = markOf(i, selected, selection);
    if (marks[i] !== mark) marks[i] = mark;
  }
  return marks;
}
