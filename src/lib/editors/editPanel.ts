// The Edit panel's texts and rules: what its buttons apply to, the shape icons, the filter-and-phase effects and
// their spring-loaded slider gesture, and the routine that runs long work under the busy indicator with a notice.
import { asFrameOp } from '../document/frameOps';
import { detectKeyLattice } from '../document/keyFill';
import type { Frame, TableDocument, TableState } from '../document/tableDoc';
import { alignZeroCrossings, applyAttr, normalize, removeDc } from '../dsp/dsp';
import { attributeTable } from '../dsp/attributes';

export interface FilterPhaseEffect {
  /** The attribute number the DSP module takes. */
  attribute: number;
  label: string;
  /** The amount text's word below 0. */
  neg: string;
  /** The amount text's word at or above 0. */
  pos: string;
}

/** The slider's choices in menu order; the texts are the attribute table's rows. */
export const filterPhaseEffects: readonly FilterPhaseEffect[] = Object.freeze(
  [10, 11, 12, 15, 13, 14].map((attribute) => {
    const { label, neg, pos } = attributeTable[attribute];
    return Object.freeze({ attribute, label, neg, pos });
  }),
);

export const defaultEffect = 10;

export type IconPoints = readonly (readonly [number, number])[];

const sinePoints: IconPoints = Array.from({ length: 25 }, (_, i) => [i / 24, Math.sin((2 * Math.PI * i) / 24)] as const);

/** Each shape button's picture: (x, v) with x across 0..1 and v up −1..1. */
export const shapeIconPoints: Readonly<Record<string, IconPoints>> = Object.freeze({
  sine: sinePoints,
  triangle: [
    [0, 0],
    [0.25, 1],
    [0.75, -1],
    [1, 0],
  ],
  saw: [
    [0, 0],
    [0.5, 1],
    [0.5, -1],
    [1, 0],
  ],
  square: [
    [0, 0],
    [0, 1],
    [0.5, 1],
    [0.5, -1],
    [1, -1],
    [1, 0],
  ],
  pulse: [
    [0, 0],
    [0, 1],
    [0.25, 1],
    [0.25, -1],
    [1, -1],
    [1, 0],
  ],
  noise: [
    [0, 0],
    [0.1, 0.75],
    [0.2, -0.45],
    [0.3, 0.3],
    [0.4, -0.95],
    [0.5, 0.55],
    [0.6, -0.2],
    [0.7, 0.9],
    [0.8, -0.65],
    [0.9, 0.35],
    [1, 0],
  ],
});

/** The parts of the document the panel's texts read. */
export type PanelTable = Pick<TableState, 'frameCount' | 'targets' | 'multi' | 'is2D' | 'is3D' | 'cols' | 'rows' | 'selected'>;

const everyFrame = (doc: Pick<PanelTable, 'frameCount' | 'targets'>) => doc.frameCount > 1 && doc.targets.length === doc.frameCount;

/** Which frames the Selection section's buttons change, as the sentences say it. */
export function scopePhrase(doc: Pick<PanelTable, 'frameCount' | 'targets' | 'multi'>): string {
  if (everyFrame(doc)) return 'every frame';
  if (doc.multi) return `the ${doc.targets.length} selected frames`;
  return 'this frame';
}

/** A frame's position counted from 1: "5" in a row, "3, 2" in a grid, "3, 2, 1" in a volume. */
export function framePositionLabel(doc: Pick<PanelTable, 'is2D' | 'is3D' | 'cols' | 'rows' | 'selected'>, i = doc.selected): string {
  if (!doc.is2D) return String(i + 1);
  const perLayer = doc.cols * doc.rows;
  const q = i % perLayer;
  const parts = [(q % doc.cols) + 1, Math.floor(q / doc.cols) + 1];
  if (doc.is3D) parts.push(Math.floor(i / perLayer) + 1);
  return parts.join(', ');
}

/** The Selection header's count: "All 64", "3 frames" or "Frame 5". */
export function selectionCount(doc: PanelTable): string {
  if (everyFrame(doc)) return `All ${doc.frameCount}`;
  if (doc.multi) return `${doc.targets.length} frames`;
  return `Frame ${framePositionLabel(doc)}`;
}

export const effectOf = (attribute: number): FilterPhaseEffect =>
  filterPhaseEffects.find((e) => e.attribute === attribute) ?? filterPhaseEffects[0];

/** Under the slider: "drag to apply" at rest, else the direction's word and the size in percent. */
export function amountText(effect: FilterPhaseEffect, amount: number): string {
  if (amount === 0) return 'drag to apply';
  return `${amount < 0 ? effect.neg : effect.pos} ${Math.round(Math.abs(amount) * 100)}%`;
}

export const sliderTip = (effect: FilterPhaseEffect, scope: string): string =>
  `Drag to apply ${effect.label.toLowerCase()} to ${scope}; let go to keep it (one undo step). It springs back so you can drag again to add more.`;

export type ProcessId = 'invert' | 'reverse' | 'normalize' | 'removeDc' | 'align' | 'clear';

export interface ProcessButton {
  id: ProcessId;
  label: string;
  tip: (scope: string) => string;
  /** The new frame for one target; the frame size is the document's. */
  run: (frame: Frame, frameSize: number) => Frame;
}

const normalizeFrame = asFrameOp((flat, frameSize) => normalize(flat, frameSize, false, 1));
const removeDcFrame = asFrameOp(removeDc);
const alignFrame = asFrameOp(alignZeroCrossings);

export const processButtons: readonly ProcessButton[] = Object.freeze([
  { id: 'invert', label: 'Invert', tip: (s) => `Flip ${s} upside down`, run: (f) => f.map((v) => -v) },
  {
    id: 'reverse',
    label: 'Reverse',
    tip: (s) => `Play ${s} backward (reverses the samples, not the frame order)`,
    run: (f) => f.slice().reverse(),
  },
  { id: 'normalize', label: 'Normalize', tip: (s) => `Scale ${s} to full level, each on its own`, run: normalizeFrame },
  { id: 'removeDc', label: 'Remove DC', tip: (s) => `Center ${s} on zero`, run: removeDcFrame },
  { id: 'align', label: 'Align 0✕', tip: (s) => `Rotate ${s} to start at a rising zero crossing`, run: alignFrame },
  { id: 'clear', label: 'Clear', tip: (s) => `Silence ${s}`, run: (_f, n) => new Float32Array(n) },
]);

export const rowKeyHint =
  'Keyframes stay fixed; the frames between them are morphs. Press K or click a frame’s ◆ to key it. Each gap between keyframes gets a chip on the frame strip: click it to fill the gap, and again to set its timing and morph style.';

/** The grid-and-volume Keyframes hint, naming the fill that "Fill between keyframes" will make. */
export function gridKeyHint(doc: Pick<TableState, 'keys' | 'cols' | 'rows' | 'is3D'>): string {
  const count = doc.keys.filter(Boolean).length;
  let method = '';
  if (count >= 2) {
    const lattice = detectKeyLattice(doc.keys, doc.cols, doc.rows);
    method = lattice ? ` · lattice, ${doc.is3D ? 'trilinear' : 'bilinear'} fill` : ' · scattered, distance-weighted fill';
  }
  return `Keyframes stay fixed; Fill rebuilds every other frame by morphing between them. Press K or double-click a cell to key it${method}.`;
}

/** "Fill between keyframes" needs two keyframes to morph between. */
export const canFillBetween = (keys: readonly boolean[]): boolean => keys.filter(Boolean).length >= 2;

/** "Fill all" needs a span: two neighbouring keyframes with a frame between them. */
export const canFillAll = (spans: readonly unknown[]): boolean => spans.length > 0;

export type BusyRunner = <T>(label: string, fn: () => Promise<T> | T) => Promise<T>;

/**
 * Runs fn under the busy label. A text that fn returns is the notice (an error, say); otherwise the done text,
 * when there is one. A throw reaches the caller with no notice: the document committed nothing.
 */
export async function runWithNotice(
  runBusy: BusyRunner,
  notify: (text: string) => void,
  label: string,
  fn: () => string | undefined | void,
  done?: string,
): Promise<void> {
  const text = await runBusy(label, fn);
  if (typeof text === 'string') notify(text);
  else if (done !== undefined) notify(done);
}

export type GestureTable = Pick<TableDocument, 'targets' | 'frames' | 'begin' | 'setFramesLive' | 'end' | 'discard' | 'inGesture'>;

/**
 * The spring-loaded filter-and-phase slider: from its first input to its change, every step is computed from the
 * target frames as they were at the start, so the effect never piles up within one gesture; the gesture is one
 * undo step, or none when it ends at 0. Inputs are coalesced: `input` only records the latest value, and `flush`
 * (once per painted frame, and at the end) computes it, so a drag over a large selection never queues stale work.
 * A flush given a deadline stops once it has passed and the next one goes on where it stopped, every frame at the
 * latest value as its turn comes: on a large selection the picture catches up over a few frames while no frame of
 * the page waits for a thousand filters, and the end computes whatever is left, so the step is always whole.
 */
export class FilterGesture {
  #doc: GestureTable;
  #apply: (frame: Frame, attribute: number, amount: number) => Frame;
  #snapshot: Map<number, Frame> | undefined;
  /** The document ended the gesture to act on the table: nothing more is written until the slider is let go. */
  #abandoned = false;
  /** The latest value recorded, which every target is brought to. */
  #value = 0;
  /** The value each target shows now, by index; one not here shows its snapshot (0). */
  #shown = new Map<number, number>();
  /** The targets in index order, and where the next flush starts among them. */
  #order: number[] = [];
  #cursor = 0;
  #attribute = defaultEffect;
  #clock: () => number;
  amount = 0;

  constructor(
    doc: GestureTable,
    apply: (frame: Frame, attribute: number, amount: number) => Frame = applyAttr,
    clock: () => number = () => performance.now(),
  ) {
    this.#doc = doc;
    this.#apply = apply;
    this.#clock = clock;
  }

  get active(): boolean {
    return this.#snapshot !== undefined || this.#abandoned;
  }

  /**
   * The document is about to act on the table under the gesture: it ends as its change event would end it, the
   * latest value shown and recorded, and its snapshot, which the command may make stale, is let go.
   */
  readonly #endedByDocument = (): void => this.interrupt();

  /**
   * Ends the gesture as its change would while its pointer still drags (the document acts on the table, or the
   * slider lost the focus): inputs are dropped from here until `finish`.
   */
  interrupt(): void {
    if (!this.#snapshot) return;
    this.#close();
    this.#abandoned = true;
  }

  /** Whether the gesture was ended before its pointer let go, so its inputs are being dropped. */
  get interrupted(): boolean {
    return this.#abandoned;
  }

  /**
   * An input event: starts the gesture when none runs and records the value for the next flush. Answers false
   * when it was refused: another gesture runs (another pointer), and the slider is to stand at 0 again.
   */
  input(value: number, attribute: number): boolean {
    if (this.#abandoned) return true;
    if (!this.#snapshot) {
      if (this.#doc.inGesture) return false;
      const frames = this.#doc.frames;
      this.#snapshot = new Map(this.#doc.targets.map((i) => [i, frames[i]] as const));
      this.#order = [...this.#snapshot.keys()];
      this.#cursor = 0;
      this.#shown.clear();
      this.#attribute = attribute;
      this.#doc.begin(this.#endedByDocument);
    }
    this.amount = value;
    this.#value = value;
    return true;
  }

  /**
   * Shows the latest recorded value live on the snapshot frames. With a deadline (on the gesture's clock, in ms)
   * it stops at the first frame done after it; answers whether frames are left behind the latest value.
   */
  flush(deadline = Infinity): boolean {
    const snapshot = this.#snapshot;
    if (!snapshot) return false;
    const v = this.#value;
    const order = this.#order;
    const changes: [number, Frame][] = [];
    let visited = 0;
    while (visited < order.length) {
      const i = order[(this.#cursor + visited) % order.length];
      visited++;
      if ((this.#shown.get(i) ?? 0) === v) continue;
      const frame = snapshot.get(i)!;
      changes.push([i, v === 0 ? frame : this.#apply(frame, this.#attribute, v)]);
      this.#shown.set(i, v);
      if (this.#clock() >= deadline) break;
    }
    this.#cursor = order.length > 0 ? (this.#cursor + visited) % order.length : 0;
    if (changes.length > 0) this.#doc.setFramesLive(changes);
    return order.some((i) => (this.#shown.get(i) ?? 0) !== v);
  }

  /**
   * The change event, or a release that never came (focus lost, pointer cancelled): at 0 the frames are the
   * snapshot's again and no step is made, else one step. The slider goes back to 0 either way.
   */
  finish(): void {
    this.#abandoned = false;
    if (this.#snapshot) this.#close();
    this.amount = 0;
  }

  #close(): void {
    try {
      this.flush();
    } finally {
      this.#snapshot = undefined;
      this.#value = 0;
      this.#shown.clear();
      this.#order = [];
      if (this.amount === 0) this.#doc.discard();
      else this.#doc.end();
    }
  }
}
