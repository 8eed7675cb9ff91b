// Keyframe transitions of a one-row table: the spans between neighbouring keyframes, each span's morph settings,
// the fills that put its frames in place, and each span's state, read from frame identity alone.
//
// Main thread only. The settings and records are page-long and never stored; the frames a fill makes are ordinary
// document changes. Everything is filed under the pair of indices (`spanKey`), not under frames, so a span that
// moves to other indices starts with whatever those indices hold.
import { clamp01 } from '../platform/clamp';
import { interpolateAt, splitFrames } from '../dsp/dsp';
import { tableDoc, type Frame, type TableDocument, type TableState } from './tableDoc';

export type TransitionStyle = 'spectral' | 'crossfade';
export type TransitionCurve = 'linear' | 'in' | 'out' | 's';

export interface Transition {
  style: TransitionStyle;
  curve: TransitionCurve;
  /** 0 … 1: how strongly the curve bends; "linear" ignores it. */
  amount: number;
}

export const defaultTransition: Readonly<Transition> = Object.freeze({ style: 'spectral', curve: 'linear', amount: 0.6 });

export interface TransitionCurveChoice {
  id: TransitionCurve;
  label: string;
  tip: string;
}

/** The timing choices in display order. */
export const transitionCurves: readonly TransitionCurveChoice[] = Object.freeze([
  { id: 'linear', label: 'Even', tip: 'Every step changes by the same amount' },
  { id: 'in', label: 'Ease in', tip: 'Stays near the first keyframe, then moves quickly' },
  { id: 'out', label: 'Ease out', tip: 'Moves quickly away from the first keyframe, then settles' },
  { id: 's', label: 'S-curve', tip: 'Lingers at both keyframes and moves through the middle' },
]);

export type SpanState = 'empty' | 'filled' | 'stale' | 'edited';

/** The frames between two neighbouring keyframes a < b, at least one of them (b − a ≥ 2). */
export interface Span {
  a: number;
  b: number;
  state: SpanState;
  transition: Transition;
}

export const spanKey = (a: number, b: number): string => `${a}-${b}`;

/** The key frame objects at a and b when the span was filled or previewed, and the frames the fill put between. */
export interface FillRecord {
  a: Frame;
  b: Frame;
  between: readonly Frame[];
}

/** The popover's note for each state; a filled span needs none. */
export const spanStateNotes: Readonly<Record<SpanState, string | undefined>> = Object.freeze({
  empty: 'Not filled yet.',
  stale: 'A keyframe has changed since this was filled.',
  edited: 'Frames in between were edited by hand. Refilling replaces them.',
  filled: undefined,
});

export type TransitionPatch = Partial<Transition>;

/** The eased position (0 … 1) at t (0 … 1); the exponent n = 1 + 3 × amount runs from 1 to 4. */
export function curvePosition(transition: Transition, t: number): number {
  const n = 1 + 3 * clamp01(transition.amount);
  switch (transition.curve) {
    case 'in':
      return t ** n;
    case 'out':
      return 1 - (1 - t) ** n;
    case 's':
      return t < 0.5 ? 0.5 * (2 * t) ** n : 1 - 0.5 * (2 - 2 * t) ** n;
    default:
      return t;
  }
}

/**
 * A span's state against its one record, by frame identity. A fill that was undone reads "empty" even when the
 * frames of an earlier fill are back in place: only the latest fill or preview is remembered.
 */
export function spanState(frames: readonly Frame[], a: number, b: number, record: FillRecord | undefined): SpanState {
  const r = b - a - 1;
  if (!record || record.between.length !== r) return 'empty';
  let count = 0;
  record.between.forEach((frame, j) => {
    if (frames[a + 1 + j] === frame) count++;
  });
  if (count === 0) return 'empty';
  if (count < r) return 'edited';
  return frames[a] === record.a && frames[b] === record.b ? 'filled' : 'stale';
}

/** The r in-between frames of a span with transition T, morphed from the key frames in one module call. */
export function betweenFrames(frames: readonly Frame[], a: number, b: number, transition: Transition, frameSize: number): Frame[] {
  const r = b - a - 1;
  const positions = Float32Array.from({ length: r }, (_, j) => curvePosition(transition, (j + 1) / (r + 1)));
  return splitFrames(interpolateAt(frames[a], frames[b], positions, transition.style === 'spectral'), frameSize);
}

export class TransitionStore {
  /** The spans' own settings; a new map on every change. */
  settings = $state.raw<ReadonlyMap<string, Transition>>(new Map());
  /** Each span's latest fill or preview; a new map on every change. */
  fillRecords = $state.raw<ReadonlyMap<string, FillRecord>>(new Map());
  /** The settings last set or previewed on any span: the transition of every span without its own. */
  last = $state.raw<Transition>({ ...defaultTransition });

  readonly #doc: TableDocument;
  #table = $state.raw<TableState>() as TableState;

  /** The current spans in index order; none for a grid or volume. */
  spans: readonly Span[] = $derived.by(() => this.#spansOf(this.#table));

  constructor(doc: TableDocument) {
    this.#doc = doc;
    // Lives as long as the page, as the store does.
    // Only the latest state is kept: the spans are made from it anew.
    doc.passing.subscribe((state) => (this.#table = state));
  }

  #spansOf(table: TableState): Span[] {
    if (table.is2D) return [];
    const keyed = table.keys.flatMap((key, i) => (key ? [i] : []));
    const spans: Span[] = [];
    for (let j = 0; j + 1 < keyed.length; j++) {
      const a = keyed[j];
      const b = keyed[j + 1];
      if (b - a < 2) continue;
      const state = spanState(table.frames, a, b, this.fillRecords.get(spanKey(a, b)));
      spans.push({ a, b, state, transition: this.get(a, b) });
    }
    return spans;
  }

  /** The span's own settings, else `last`. */
  get(a: number, b: number): Transition {
    return this.settings.get(spanKey(a, b)) ?? this.last;
  }

  /** Files the merged settings as the span's own and as `last`; answers them. */
  #pin(a: number, b: number, patch: TransitionPatch): Transition {
    const merged: Transition = { ...this.get(a, b), ...patch };
    this.#file(a, b, merged);
    this.last = { ...merged };
    return merged;
  }

  #file(a: number, b: number, transition: Transition): void {
    const settings = new Map(this.settings);
    settings.set(spanKey(a, b), { ...transition });
    this.settings = settings;
  }

  /** New settings for the span, also as `last`, and the span refilled with them: one undo step. */
  set(a: number, b: number, patch: TransitionPatch): void {
    this.#pin(a, b, patch);
    this.fill(a, b);
  }

  /** Pins the span's settings and fills it: one undo step. */
  fill(a: number, b: number): void {
    const transition = { ...this.get(a, b) };
    this.#file(a, b, transition);
    const doc = this.#doc;
    const between = betweenFrames(doc.frames, a, b, transition, doc.frameSize);
    const list = doc.frames.slice();
    list.splice(a + 1, between.length, ...between);
    doc.apply(list);
    this.#record([[a, b, between]]);
  }

  /** The merged settings installed live, with no undo step; the caller wraps a series in `begin` and `end`. */
  preview(a: number, b: number, patch: TransitionPatch): void {
    const transition = this.#pin(a, b, patch);
    const doc = this.#doc;
    const between = betweenFrames(doc.frames, a, b, transition, doc.frameSize);
    doc.setFramesLive(between.map((frame, j) => [a + 1 + j, frame] as const));
    this.#record([[a, b, between]]);
  }

  /** Every span filled with its own transition in one undo step; settings are not pinned. */
  fillAll(): void {
    const spans = this.spans;
    if (spans.length === 0) return;
    const doc = this.#doc;
    const frames = doc.frames;
    const list = frames.slice();
    const fills: [number, number, Frame[]][] = [];
    for (const { a, b } of spans) {
      const between = betweenFrames(frames, a, b, this.get(a, b), doc.frameSize);
      list.splice(a + 1, between.length, ...between);
      fills.push([a, b, between]);
    }
    doc.apply(list);
    this.#record(fills);
  }

  /** One record per span, replacing the one before: a drag's many previews hold only the last one's frames. */
  #record(fills: readonly (readonly [number, number, readonly Frame[]])[]): void {
    const doc = this.#doc;
    const records = new Map(this.fillRecords);
    for (const [a, b, between] of fills) records.set(spanKey(a, b), { a: doc.frames[a], b: doc.frames[b], between });
    this.fillRecords = records;
  }
}

/** The page's one transition store, over the page's table. */
export const transitions = new TransitionStore(tableDoc);
