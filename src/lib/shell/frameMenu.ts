// The frame context menu that every view opens on a frame: keyframe, clipboard, shapes, processing and the
// row or line entries.
//
// The labels, enabled states and the clicked index are fixed when the menu opens, so the open menu closes as soon as
// the frames, the keys or the selection change under it (the menu lets other keys through: Delete, an arrow, K,
// an undo): no entry acts on a frame other than the one it was opened on, or reads a label that no longer holds.
// The items alone, run later, still read the document as it is when chosen, and an action whose frame no longer
// exists does nothing.
import { normalize, removeDc, resampleTable } from '../dsp/dsp';
import { openContextMenu, type ContextMenuItem, type ContextMenuWatch } from './contextMenu.svelte';
import { basicShape } from '../document/basicShapes';
import { asFrameOp } from '../document/frameOps';
import type { Frame } from '../document/keyFill';
import { tableDoc, type TableDocument } from '../document/tableDoc';
import { waveClipboard } from '../document/waveClipboard';

/** The shapes the menu offers: every basic shape but noise. */
const menuShapes = [
  ['sine', 'Sine'],
  ['triangle', 'Triangle'],
  ['saw', 'Saw'],
  ['square', 'Square'],
  ['pulse', 'Pulse'],
] as const;

const isFrameOf = (doc: TableDocument, index: number) => Number.isInteger(index) && index >= 0 && index < doc.frameCount;

const normalizeFrame = asFrameOp((flat, frameSize) => normalize(flat, frameSize, false, 1));
const removeDcFrame = asFrameOp(removeDc);

/** The clipboard's frame at the document's frame size: itself when it fits, else FFT-resampled as a one-frame table. */
function pasteSource(doc: TableDocument, clip: Frame): Frame {
  return clip.length === doc.frameSize ? clip : resampleTable(clip, clip.length, doc.frameSize);
}

/**
 * The menu's entries for the frame at `index`. A frame outside the selection becomes the only selected frame, so
 * the shape and process items change what was clicked; one inside it keeps the selection and they change every
 * target.
 */
export function frameMenuItems(index: number, doc: TableDocument = tableDoc): ContextMenuItem[] {
  if (!doc.targets.includes(index)) doc.select(index);
  const count = doc.targets.length;
  const several = count > 1;
  // Chosen later, against the document of that moment; a frame that has gone since opening is left alone.
  const on = (act: () => void) => () => {
    if (isFrameOf(doc, index)) act();
  };
  const transform = (fn: (frame: Frame) => Frame) => on(() => doc.transformFrame(fn));

  const items: ContextMenuItem[] = [
    {
      label: doc.keys[index] ? 'Remove keyframe' : 'Set as keyframe',
      shortcut: 'K',
      action: on(() => doc.toggleKey(index)),
    },
    { separator: true },
    {
      label: 'Copy wave',
      action: on(() => {
        waveClipboard.frame = new Float32Array(doc.frames[index]);
      }),
    },
    {
      label: several ? `Paste into ${count} frames` : 'Paste wave',
      disabled: waveClipboard.frame === null,
      action: on(() => {
        const clip = waveClipboard.frame;
        if (!clip) return;
        const source = pasteSource(doc, clip);
        doc.transformFrame(() => new Float32Array(source));
      }),
    },
    { separator: true },
    { heading: several ? `Shape (${count} frames)` : 'Shape' },
    ...menuShapes.map(([id, label]) => ({ label, action: transform(() => basicShape(id, doc.frameSize)) })),
    { separator: true },
    { label: 'Invert', action: transform((frame) => frame.map((v) => -v)) },
    { label: 'Reverse', action: transform((frame) => frame.slice().reverse()) },
    { label: 'Normalize', action: transform(normalizeFrame) },
    { label: 'Remove DC', action: transform(removeDcFrame) },
    { label: 'Clear', action: transform(() => new Float32Array(doc.frameSize)) },
  ];

  if (!doc.is2D) {
    items.push(
      { separator: true },
      { label: 'Duplicate frame', shortcut: '⌘D', action: on(() => doc.duplicate(index)) },
      {
        label: 'Delete frame',
        shortcut: '⌫',
        danger: true,
        disabled: doc.frameCount <= 1,
        action: on(() => doc.remove(index)),
      },
    );
  } else {
    items.push(
      { separator: true },
      { label: 'Select row', action: on(() => doc.selectLine('row', doc.cell(index).y)) },
      { label: 'Select column', action: on(() => doc.selectLine('col', doc.cell(index).x)) },
    );
    if (doc.is3D) items.push({ label: 'Select layer', action: on(() => doc.selectLine('layer', doc.cell(index).z)) });
  }
  return items;
}

/** Closes the menu when the frames, the keys or the selection differ from what they were when it opened. */
const watchFrames =
  (doc: TableDocument): ContextMenuWatch =>
  (close) => {
    const { frames, keys, selected, selection } = doc.state;
    return doc.subscribe((s) => {
      if (s.frames !== frames || s.keys !== keys || s.selected !== selected || s.selection !== selection) close();
    });
  };

/** Opens the frame menu at the pointer. An index outside the table opens nothing and leaves the event alone. */
export function openFrameMenu(event: MouseEvent, index: number, doc: TableDocument = tableDoc): void {
  if (!isFrameOf(doc, index)) return;
  openContextMenu(event, frameMenuItems(index, doc), watchFrames(doc));
}
