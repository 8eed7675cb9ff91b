// The frame menu's entries for each table shape and what each one does to the document when it is chosen,
// including a choice made after the table changed under an open menu.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { dspReady, resampleTable } from '../dsp/dsp';
import { closeContextMenu, contextMenuState, isAction, type ContextMenuItem } from './contextMenu.svelte';
import { basicShape } from '../document/basicShapes';
import { frameMenuItems, openFrameMenu } from './frameMenu';
import { TableDocument, type Frame } from '../document/tableDoc';
import { waveClipboard } from '../document/waveClipboard';

beforeAll(() => dspReady());

beforeEach(() => {
  waveClipboard.frame = null;
  closeContextMenu();
});

/** Frame i is a ramp offset by i, so every frame and every sample differ, and reversing shows. */
const rampFrame = (i: number, n: number): Frame => Float32Array.from({ length: n }, (_, t) => i + t / n);

function docOf(count: number, { rows = 1, layers = 1, n = 8 } = {}): TableDocument {
  const doc = new TableDocument();
  doc.load(
    'Test',
    Array.from({ length: count }, (_, i) => rampFrame(i, n)),
    undefined,
    rows,
    layers,
  );
  return doc;
}

const undoDepth = (doc: TableDocument) => doc.capture().undo.length;

/** Each entry as one line: label with its hint and marks, a separator as "—", a heading as "# text". */
function outline(items: ContextMenuItem[]): string[] {
  return items.map((item) => {
    if ('separator' in item) return '—';
    if ('heading' in item) return `# ${item.heading}`;
    const marks = [item.shortcut && `[${item.shortcut}]`, item.danger && 'danger', item.disabled && 'disabled'].filter(Boolean);
    return [item.label, ...marks].join(' ');
  });
}

function choose(items: ContextMenuItem[], label: string): void {
  const item = items.find((i) => isAction(i) && i.label === label);
  if (!item || !isAction(item)) throw new Error(`No entry “${label}” in ${outline(items).join(', ')}`);
  item.action();
}

const common = (n = 'Set as keyframe [K]', paste = 'Paste wave disabled', shape = '# Shape') => [
  n,
  '—',
  'Copy wave',
  paste,
  '—',
  shape,
  'Sine',
  'Triangle',
  'Saw',
  'Square',
  'Pulse',
  '—',
  'Invert',
  'Reverse',
  'Normalize',
  'Remove DC',
  'Clear',
];

describe('frameMenuItems by table shape', () => {
  it.each([
    ['a row', docOf(4), [...common(), '—', 'Duplicate frame [⌘D]', 'Delete frame [⌫] danger']],
    ['a one-frame row', docOf(1), [...common(), '—', 'Duplicate frame [⌘D]', 'Delete frame [⌫] danger disabled']],
    ['a grid', docOf(8, { rows: 2 }), [...common(), '—', 'Select row', 'Select column']],
    ['a volume', docOf(8, { rows: 2, layers: 2 }), [...common(), '—', 'Select row', 'Select column', 'Select layer']],
  ])('%s', (_name, doc, expected) => {
    expect(outline(frameMenuItems(0, doc))).toEqual(expected);
  });

  it('names a keyframe’s entry “Remove keyframe”, and counts several targets in the paste item and the heading', () => {
    const doc = docOf(6);
    doc.toggleKey(2);
    doc.select(1);
    doc.selectWith(3, { shiftKey: true });
    waveClipboard.frame = new Float32Array(8);
    expect(outline(frameMenuItems(2, doc)).slice(0, 6)).toEqual([
      'Remove keyframe [K]',
      '—',
      'Copy wave',
      'Paste into 3 frames',
      '—',
      '# Shape (3 frames)',
    ]);
  });
});

describe('the clicked frame and the targets', () => {
  it('a click outside the selection selects only that frame; inside it the selection stays', () => {
    const doc = docOf(6);
    doc.select(1);
    doc.selectWith(3, { shiftKey: true });
    frameMenuItems(2, doc);
    expect(doc.targets).toEqual([1, 2, 3]);
    frameMenuItems(5, doc);
    expect(doc.targets).toEqual([5]);
    expect(doc.selected).toBe(5);
  });

  it('with several targets the keyframe and copy entries touch only the clicked frame, the shapes every target', () => {
    const doc = docOf(6);
    doc.select(1);
    doc.selectWith(3, { shiftKey: true });
    const items = frameMenuItems(3, doc);
    choose(items, 'Set as keyframe');
    expect(doc.keys).toEqual([false, false, false, true, false, false]);
    choose(items, 'Copy wave');
    expect(waveClipboard.frame).toEqual(doc.frames[3]);
    expect(waveClipboard.frame).not.toBe(doc.frames[3]);
    const before = doc.frames;
    choose(items, 'Square');
    const square = basicShape('square', 8);
    for (const i of [1, 2, 3]) expect(doc.frames[i]).toEqual(square);
    expect(new Set([1, 2, 3].map((i) => doc.frames[i])).size).toBe(3);
    for (const i of [0, 4, 5]) expect(doc.frames[i]).toBe(before[i]);
  });
});

describe('the actions', () => {
  const n = 8;
  it.each([
    ['Invert', (f: Frame) => f.map((v) => -v)],
    ['Reverse', (f: Frame) => f.slice().reverse()],
    ['Remove DC', (f: Frame) => f.map((v) => v - f.reduce((s, x) => s + x, 0) / f.length)],
    ['Normalize', (f: Frame) => f.map((v) => v / Math.max(...f.map(Math.abs)))],
    ['Clear', () => new Float32Array(n)],
    ['Sine', () => basicShape('sine', n)],
    ['Pulse', () => basicShape('pulse', n)],
  ])('“%s” gives each target a new frame in one undo step, which undo takes back', (label, expected) => {
    const doc = docOf(4, { n });
    doc.select(1);
    doc.selectWith(2, { metaKey: true });
    const before = doc.frames;
    choose(frameMenuItems(2, doc), label);
    expect(undoDepth(doc)).toBe(1);
    for (const i of [1, 2]) {
      expect(doc.frames[i]).not.toBe(before[i]);
      const want = expected(before[i]);
      for (let t = 0; t < n; t++) expect(doc.frames[i][t]).toBeCloseTo(want[t], 5);
    }
    expect(doc.frames[0]).toBe(before[0]);
    doc.undo();
    expect(doc.frames).toBe(before);
  });

  it('“Normalize” of a frame already at peak 1 still gives a new frame, and a silent frame stays silent', () => {
    const doc = new TableDocument();
    doc.load('Test', [basicShape('sine', 64), new Float32Array(64)]);
    doc.selectAll();
    const before = doc.frames;
    choose(frameMenuItems(0, doc), 'Normalize');
    expect(doc.frames[0]).not.toBe(before[0]);
    expect(doc.frames[0]).toEqual(before[0]);
    expect(doc.frames[1]).not.toBe(before[1]);
    expect(doc.frames[1].every((v) => v === 0)).toBe(true);
  });

  it.each([
    ['Set as keyframe', 1],
    ['Duplicate frame', 1],
    ['Delete frame', 1],
    ['Copy wave', 0],
  ])('“%s” records %i undo steps', (label, steps) => {
    const doc = docOf(3);
    choose(frameMenuItems(1, doc), label);
    expect(undoDepth(doc)).toBe(steps);
  });

  it('duplicates and deletes the clicked frame of a row', () => {
    const doc = docOf(3);
    const [a, b, c] = doc.frames;
    choose(frameMenuItems(1, doc), 'Duplicate frame');
    expect(doc.frameCount).toBe(4);
    expect(doc.frames[2]).toEqual(b);
    expect(doc.selected).toBe(2);
    choose(frameMenuItems(0, doc), 'Delete frame');
    expect(doc.frames[0]).toBe(b);
    expect(doc.frames[2]).toBe(c);
    expect(doc.frames).not.toContain(a);
  });

  it.each([
    // Rows and columns are those of the clicked frame's layer.
    ['Select row', [12, 13, 14, 15]],
    ['Select column', [9, 13]],
    ['Select layer', [8, 9, 10, 11, 12, 13, 14, 15]],
  ])('“%s” selects the clicked frame’s line of a volume without an undo step', (label, expected) => {
    // 4 columns × 2 rows × 2 layers; frame 13 is column 1, row 1, layer 1.
    const doc = docOf(16, { rows: 2, layers: 2 });
    choose(frameMenuItems(13, doc), label);
    expect(doc.targets).toEqual(expected);
    expect(undoDepth(doc)).toBe(0);
  });
});

describe('paste', () => {
  it('is disabled until a wave is copied, and gives every target its own copy', () => {
    const doc = docOf(4);
    expect(frameMenuItems(0, doc).find((i) => isAction(i) && i.label === 'Paste wave')).toMatchObject({ disabled: true });
    choose(frameMenuItems(0, doc), 'Copy wave');
    const clip = waveClipboard.frame;
    doc.selectAll();
    const items = frameMenuItems(0, doc);
    expect(items.find((i) => isAction(i) && i.label === 'Paste into 4 frames')).toMatchObject({ disabled: false });
    choose(items, 'Paste into 4 frames');
    expect(undoDepth(doc)).toBe(1);
    for (const f of doc.frames) {
      expect(f).toEqual(rampFrame(0, 8));
      expect(f).not.toBe(clip);
    }
    expect(new Set(doc.frames).size).toBe(4);
    expect(waveClipboard.frame).toBe(clip);
  });

  it('resamples a wave copied at 2048 samples to a 256-sample table', () => {
    const big = new TableDocument();
    big.load('Big', [basicShape('saw', 2048)]);
    choose(frameMenuItems(0, big), 'Copy wave');
    const small = new TableDocument();
    small.load('Small', [new Float32Array(256), new Float32Array(256)]);
    choose(frameMenuItems(1, small), 'Paste wave');
    expect(small.frames[1].length).toBe(256);
    expect(small.frames[1]).toEqual(resampleTable(basicShape('saw', 2048), 2048, 256));
    expect(small.frames[0].every((v) => v === 0)).toBe(true);
    expect(waveClipboard.frame?.length).toBe(2048);
  });
});

describe('fixed when opened, run against the document when chosen', () => {
  it('keeps its labels and enabled states, but changes the targets of the moment', () => {
    const doc = docOf(4);
    const items = frameMenuItems(1, doc);
    choose(frameMenuItems(0, doc), 'Copy wave');
    expect(outline(items)[3]).toBe('Paste wave disabled');
    doc.select(3);
    choose(items, 'Clear');
    expect(doc.frames[3].every((v) => v === 0)).toBe(true);
    expect(doc.frames[1]).toEqual(rampFrame(1, 8));
  });

  // An undo while the menu is open (the menu lets the key through) takes the 65th frame away from under it.
  it.each([
    'Set as keyframe',
    'Copy wave',
    'Paste wave',
    'Sine',
    'Invert',
    'Reverse',
    'Normalize',
    'Remove DC',
    'Clear',
    'Duplicate frame',
    'Delete frame',
  ])('“%s” on a frame that no longer exists does nothing', (label) => {
    const doc = docOf(64);
    waveClipboard.frame = rampFrame(9, 8);
    doc.duplicate(63);
    const items = frameMenuItems(64, doc);
    doc.undo();
    const state = doc.state;
    const undo = undoDepth(doc);
    choose(items, label);
    expect(doc.state).toBe(state);
    expect(undoDepth(doc)).toBe(undo);
    expect(doc.keys.length).toBe(64);
    expect(waveClipboard.frame).toEqual(rampFrame(9, 8));
  });

  it.each(['Select row', 'Select column'])('“%s” on a grid frame that no longer exists does nothing', (label) => {
    const doc = docOf(8, { rows: 2 });
    doc.apply([...doc.frames, ...doc.frames.map((f) => f.slice())], { rows: 4 });
    const items = frameMenuItems(15, doc);
    doc.undo();
    const state = doc.state;
    choose(items, label);
    expect(doc.state).toBe(state);
  });
});

describe('failures', () => {
  it('a DSP error leaves the document unchanged and reaches the caller', () => {
    // Frames of no samples are a table the module refuses to normalise.
    const doc = new TableDocument();
    doc.load('Empty', [new Float32Array(0), new Float32Array(0)]);
    doc.selectAll();
    const state = doc.state;
    expect(() => choose(frameMenuItems(0, doc), 'Normalize')).toThrow(/^invalid argument: /);
    expect(doc.state).toBe(state);
    expect(undoDepth(doc)).toBe(0);
  });
});

describe('openFrameMenu', () => {
  const event = () => ({ clientX: 40, clientY: 30, preventDefault: vi.fn(), stopPropagation: vi.fn() });

  it.each([-1, 4, 1.5, Number.NaN])('opens nothing for the index %d and leaves the event alone', (index) => {
    const doc = docOf(4);
    const e = event();
    openFrameMenu(e as unknown as MouseEvent, index, doc);
    expect(contextMenuState.items).toEqual([]);
    expect(e.preventDefault).not.toHaveBeenCalled();
    expect(e.stopPropagation).not.toHaveBeenCalled();
    expect(doc.selected).toBe(0);
  });

  it('opens the frame’s entries at the pointer in place of the web view’s menu', () => {
    const doc = docOf(4);
    const e = event();
    openFrameMenu(e as unknown as MouseEvent, 3, doc);
    expect(e.preventDefault).toHaveBeenCalledOnce();
    expect(contextMenuState).toMatchObject({ x: 40, y: 30 });
    expect(outline(contextMenuState.items)).toEqual(outline(frameMenuItems(3, doc)));
    expect(doc.selected).toBe(3);
  });
});

describe('an open frame menu', () => {
  const event = () => ({ clientX: 40, clientY: 30, preventDefault: vi.fn(), stopPropagation: vi.fn() }) as unknown as MouseEvent;

  it.each([
    ['Delete removes a frame', (doc: TableDocument) => doc.remove(doc.selected)],
    ['→ selects the next frame', (doc: TableDocument) => doc.select(doc.selected + 1)],
    ['K sets a key', (doc: TableDocument) => doc.toggleKey(doc.selected)],
    ['⌘A selects every frame', (doc: TableDocument) => doc.selectAll()],
    ['an undo takes an edit back', (doc: TableDocument) => doc.undo()],
  ])('closes when %s, so none of its entries acts on what it wasn’t opened on', (_, change) => {
    const doc = docOf(12);
    doc.duplicate(0);
    openFrameMenu(event(), 10, doc);
    expect(contextMenuState.items.length).toBeGreaterThan(0);
    change(doc);
    expect(contextMenuState.items).toEqual([]);
  });

  it('stays open through a change of anything else, and stops watching once closed', () => {
    const doc = docOf(12);
    openFrameMenu(event(), 4, doc);
    doc.name = 'Renamed';
    expect(contextMenuState.items.length).toBeGreaterThan(0);
    closeContextMenu();
    // A menu opened on another table afterwards is no business of the first table's.
    const other = docOf(3);
    openFrameMenu(event(), 1, other);
    doc.remove(0);
    expect(contextMenuState.items.length).toBeGreaterThan(0);
    other.remove(0);
    expect(contextMenuState.items).toEqual([]);
  });
});
