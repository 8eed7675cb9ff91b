// The frame editor's gestures without a canvas: press → move → release, the double-click, the curve base and the
// bars' requests, turned into live edits of the table document and one undo step per gesture.
//
// The component measures the canvas and passes pointer positions in its CSS pixels; everything else is here.
// Runs on the page's main thread. The edit region, limits and curve handles are the page-wide `bounds` and
// `curveTool`; the document is passed in.
import { bounds } from '../document/bounds.svelte';
import { clampToLimits, confineEdit, inRegion, limitCurves } from '../document/confine';
import { curveTool } from '../document/curveTool.svelte';
import { defaultCurveHandles, shapeByCurve, smoothHandles, templateHandles, type Handle, type Region } from '../document/handleCurves';
import { GestureFramePool } from '../document/gestureFramePool';
import type { Frame, TableDocument } from '../document/tableDoc';
import { clamp } from '../platform/clamp';
import {
  drawPoint,
  frameAt,
  frameGeometry,
  peakOf,
  pointerPosition,
  pointerValue,
  positionPx,
  valuePx,
  type DrawPoint,
  type FrameGeometry,
} from './frameGeometry';
import { insertHandle, lastPosition, moveHandle } from './handleEdits';
import { zoomWindow } from './zoomWindow.svelte';

export type FrameTool = 'pencil' | 'line' | 'curve' | 'view';

/** The parts of the document the editor reads and the live edit it writes through. */
export type EditorDocument = Pick<
  TableDocument,
  | 'current'
  | 'frames'
  | 'selected'
  | 'targets'
  | 'frameSize'
  | 'begin'
  | 'setFramesLive'
  | 'end'
  | 'discard'
  | 'inGesture'
  | 'mayBeKept'
>;

export interface PointerAt {
  /** Relative to the canvas box, in its CSS pixels. */
  px: number;
  py: number;
  shift?: boolean;
}

export type LimitSet = 'upper' | 'lower';

export type Gesture =
  | { kind: 'region' }
  | { kind: 'limit'; set: LimitSet; i: number; bases: Map<number, Frame> }
  | { kind: 'curve'; i: number; mirror: boolean }
  | {
      kind: 'draw';
      bases: Map<number, Frame>;
      anchor: DrawPoint;
      last: DrawPoint;
      straight?: { from: DrawPoint; under: Map<number, Frame> };
    };

type Hit = { list: 'curve'; i: number; mirror: boolean } | { list: LimitSet; i: number };
/** A limit line hit away from its handles: a handle is to be added there. */
type LineHit = { list: LimitSet; i?: undefined };

/** A press this close to a handle's drawn centre, in pixels, takes the handle. */
const handleReach = 12.5;
/** A press this close above or below a limit line, in pixels, adds a handle to it. */
const lineReach = 6;
/** A region drag narrower than this share of the cycle keeps the old region. */
const minRegion = 0.01;

export interface CurveBase {
  /** The selected frame when the base was taken. */
  frame: Frame;
  /** The selected frame as this editor last set it. */
  lastResult: Frame;
  /** Each target frame when the base was taken: every curve change starts from these. */
  frames: Map<number, Frame>;
  targets: number[];
}

export class FrameGestures {
  tool: FrameTool = 'pencil';
  gesture: Gesture | null = null;
  /** The region being dragged; shown instead of the region of `bounds` while a region gesture runs. */
  liveRegion: Region | null = null;
  curveBase: CurveBase | null = null;
  #began = false;
  #changed = false;
  #w = 0;
  #h = 0;
  #clampSeen: number;
  /** The memory of a stroke's moves, used again for later moves of the same stroke. */
  #pool: GestureFramePool | undefined;

  constructor(
    readonly doc: EditorDocument,
    /** Called after every change of what the editor draws that the document does not announce. */
    private readonly onchange: () => void = () => {},
  ) {
    this.#clampSeen = bounds.clampRequest;
  }

  /** The canvas box in CSS pixels, as measured for the event being handled. */
  setSize(w: number, h: number): void {
    this.#w = w;
    this.#h = h;
  }

  geometry(): FrameGeometry {
    return frameGeometry(this.#w, this.#h, peakOf(this.doc.current), zoomWindow);
  }

  // ---- press, move, release ----

  press(at: PointerAt): void {
    // Another editor's gesture runs (another pointer): this press starts nothing.
    if (!this.doc.current || this.doc.inGesture) return;
    this.#began = false;
    this.#changed = false;
    const g = this.geometry();
    const x = pointerPosition(g, at.px);
    const y = pointerValue(g, at.py);

    if (bounds.selectingRegion) {
      this.liveRegion = { a: x, b: x };
      this.gesture = { kind: 'region' };
      this.onchange();
      return;
    }

    const hit = this.#hitHandle(g, at.px, at.py) ?? this.#hitLimitLine(g, at.py, x);
    if (hit && hit.list !== 'curve') {
      this.#begin();
      const list = bounds[hit.list];
      const i = hit.i ?? insertHandle(list, x, this.#limitValue(hit.list, x));
      this.gesture = { kind: 'limit', set: hit.list, i, bases: this.#targetFrames() };
      this.onchange();
      return;
    }
    if (this.tool === 'view') return;

    this.#begin();
    if (this.tool === 'curve') {
      if (hit?.list === 'curve') {
        this.gesture = { kind: 'curve', i: hit.i, mirror: hit.mirror };
      } else if (inRegion(x)) {
        const envelope = curveTool.mode === 'envelope';
        const value = smoothHandles(curveTool.handles, bounds.region, envelope ? 1 : 0)(x);
        const i = insertHandle(curveTool.handles, x, value);
        this.gesture = { kind: 'curve', i, mirror: envelope && y < 0 };
      }
      this.onchange();
      return;
    }

    const p = drawPoint(g, at.px, at.py, this.doc.frameSize);
    const bases = this.#targetFrames();
    const gesture: Extract<Gesture, { kind: 'draw' }> = { kind: 'draw', bases, anchor: p, last: p };
    this.gesture = gesture;
    if (this.tool === 'pencil' && at.shift) gesture.straight = { from: p, under: bases };
    // The frames a Shift line is drawn over are the stroke's own while it runs.
    const pool = (this.#pool = new GestureFramePool(this.doc, () => gesture.straight?.under.values() ?? []));
    this.#setLive(writeSegments(bases, p, p, pool));
    pool.handed();
    this.#changed = true;
  }

  move(at: PointerAt): void {
    const gesture = this.gesture;
    if (!gesture) return;
    const g = this.geometry();
    const x = pointerPosition(g, at.px);
    const y = pointerValue(g, at.py);
    switch (gesture.kind) {
      case 'region':
        if (this.liveRegion) this.liveRegion = { a: this.liveRegion.a, b: x };
        this.onchange();
        return;
      case 'limit': {
        moveHandle(bounds[gesture.set], gesture.i, x, y);
        const out = new Map<number, Frame>();
        for (const [i, f] of gesture.bases) out.set(i, confineEdit(f, f));
        this.#setLive(out);
        this.#changed = true;
        return;
      }
      case 'curve':
        this.#moveCurve(gesture, x, y);
        return;
      case 'draw':
        this.#moveDraw(gesture, g, at);
        return;
    }
  }

  /** Release and cancel alike: a lost capture ends the gesture as a release does. */
  release(): void {
    const gesture = this.gesture;
    if (gesture?.kind === 'region' && this.liveRegion) {
      const lo = Math.min(this.liveRegion.a, this.liveRegion.b);
      const hi = Math.max(this.liveRegion.a, this.liveRegion.b);
      this.liveRegion = null;
      if (hi - lo > minRegion) bounds.setRegion({ a: lo, b: hi });
      else bounds.selectingRegion = false;
    }
    this.gesture = null;
    this.#closePool();
    if (this.#began) {
      this.#began = false;
      if (this.#changed) this.doc.end();
      else this.doc.discard();
    }
    this.#changed = false;
    this.onchange();
  }

  /** A press that turned into a long-press: the frames go back as they were and no undo step is made. */
  cancel(): void {
    const gesture = this.gesture;
    const before = gesture && 'bases' in gesture ? gesture.bases : gesture?.kind === 'curve' ? this.curveBase?.frames : undefined;
    this.gesture = null;
    this.liveRegion = null;
    this.#closePool();
    if (this.#began) {
      this.#began = false;
      if (this.#changed && before) this.#setLive(before);
      this.doc.discard();
    }
    this.#changed = false;
    this.onchange();
  }

  /** Removes the handle under the pointer, as one undo step; every list keeps at least two handles. */
  doubleClick(at: { px: number; py: number }): void {
    if (!this.doc.current || this.gesture) return;
    const hit = this.#hitHandle(this.geometry(), at.px, at.py);
    if (!hit) return;
    const list = hit.list === 'curve' ? curveTool.handles : bounds[hit.list];
    if (list.length <= 2) return;
    this.doc.begin();
    list.splice(hit.i, 1);
    if (hit.list === 'curve') {
      this.#applyCurve();
    } else {
      const out = new Map<number, Frame>();
      for (const i of this.doc.targets) out.set(i, confineEdit(this.doc.frames[i], this.doc.frames[i]));
      this.#setLive(out);
    }
    this.doc.end();
    this.onchange();
  }

  // ---- the curve base and the bars' requests ----

  /**
   * Takes the curve base again when the document moved on without this editor: an undo, another selection or
   * another tool's edit. The editor's own curve edits leave the selected frame at its last result, so they keep
   * the handles.
   */
  followDocument(): void {
    if (this.tool !== 'curve' || this.gesture?.kind === 'curve') return;
    const current = this.doc.current;
    if (!current) return;
    const base = this.curveBase;
    if (!base || base.lastResult !== current || !sameList(base.targets, this.doc.targets)) this.takeCurveBase();
  }

  /** The base every curve change starts from, with handles that change nothing. */
  takeCurveBase(): void {
    const current = this.doc.current;
    if (this.tool !== 'curve' || !current) return;
    this.curveBase = { frame: current, lastResult: current, frames: this.#targetFrames(), targets: this.doc.targets };
    curveTool.handles = defaultCurveHandles(curveTool.mode, bounds.region);
    this.onchange();
  }

  /** Carries out the curve bar's request, if one is waiting. */
  takeCurveRequest(): void {
    const request = curveTool.request;
    if (!request) return;
    curveTool.request = null;
    if (!this.doc.current || this.tool !== 'curve') return;
    this.takeCurveBase();
    if (request.kind === 'reset') return;
    curveTool.handles = templateHandles(request.template, bounds.region);
    this.doc.begin();
    this.#applyCurve();
    this.doc.end();
  }

  /** Clamps the target frames to the limits, one undo step, when the bounds bar has asked since last time. */
  takeClampRequest(): void {
    if (bounds.clampRequest === this.#clampSeen) return;
    this.#clampSeen = bounds.clampRequest;
    if (!this.doc.current) return;
    this.doc.begin();
    const out = new Map<number, Frame>();
    for (const i of this.doc.targets) out.set(i, confineEdit(this.doc.frames[i], this.doc.frames[i]));
    this.#setLive(out);
    this.doc.end();
  }

  /** Where each curve handle is drawn (and hit), with its mirror below zero in envelope mode. */
  curveHandlePoints(): { x: number; v: number; i: number; mirror: boolean }[] {
    const base = this.curveBase;
    if (this.tool !== 'curve' || !base) return [];
    const out: { x: number; v: number; i: number; mirror: boolean }[] = [];
    curveTool.handles.forEach((h, i) => {
      if (curveTool.mode === 'bend') {
        out.push({ x: h.x, v: frameAt(base.frame, h.x) + h.v, i, mirror: false });
      } else {
        out.push({ x: h.x, v: h.v, i, mirror: false });
        out.push({ x: h.x, v: -h.v, i, mirror: true });
      }
    });
    return out;
  }

  // ---- inside ----

  #begin(): void {
    this.doc.begin(this.#endedByDocument);
    this.#began = true;
  }

  /**
   * The document is about to act on the table (a key, a menu entry, a table coming in): the gesture ends here as
   * its release would, so the command works on its result, and its indices and base frames, which the command
   * may make stale, are let go. Moves until the release find no gesture and write nothing. A region drag touches
   * no frames and goes on.
   */
  readonly #endedByDocument = (): void => {
    if (!this.#began) return;
    this.gesture = null;
    this.#closePool();
    this.#began = false;
    if (this.#changed) this.doc.end();
    else this.doc.discard();
    this.#changed = false;
    this.onchange();
  };

  #closePool(): void {
    this.#pool?.close();
    this.#pool = undefined;
  }

  #targetFrames(): Map<number, Frame> {
    const out = new Map<number, Frame>();
    for (const i of this.doc.targets) out.set(i, this.doc.frames[i]);
    return out;
  }

  #setLive(frames: Map<number, Frame>): void {
    this.doc.setFramesLive(frames);
  }

  #limitValue(set: LimitSet, x: number): number {
    const { hi, lo } = limitCurves();
    return set === 'upper' ? hi(x) : lo(x);
  }

  /** The nearest drawn handle within reach; on equal distances the curve handles, then upper, then lower win. */
  #hitHandle(g: FrameGeometry, px: number, py: number): Hit | null {
    let best: Hit | null = null;
    let bestD = handleReach;
    const consider = (hit: Hit, h: Handle) => {
      const d = Math.hypot(positionPx(g, h.x) - px, valuePx(g, h.v) - py);
      if (d < bestD) {
        bestD = d;
        best = hit;
      }
    };
    for (const p of this.curveHandlePoints()) consider({ list: 'curve', i: p.i, mirror: p.mirror }, p);
    if (bounds.limitOn) {
      bounds.upper.forEach((h, i) => consider({ list: 'upper', i }, h));
      bounds.lower.forEach((h, i) => consider({ list: 'lower', i }, h));
    }
    return best;
  }

  /** A limit line just above or below the pointer: a new handle goes on it. The upper one wins a tie. */
  #hitLimitLine(g: FrameGeometry, py: number, x: number): LineHit | null {
    if (!bounds.limitOn) return null;
    const { hi, lo } = limitCurves();
    const du = Math.abs(valuePx(g, hi(x)) - py);
    const dl = Math.abs(valuePx(g, lo(x)) - py);
    if (Math.min(du, dl) > lineReach) return null;
    return { list: du <= dl ? 'upper' : 'lower' };
  }

  #moveDraw(gesture: Extract<Gesture, { kind: 'draw' }>, g: FrameGeometry, at: PointerAt): void {
    let p = drawPoint(g, at.px, at.py, this.doc.frameSize);
    let out: Map<number, Frame>;
    if (this.tool === 'line') {
      if (at.shift) p = { i: p.i, v: gesture.anchor.v };
      out = writeSegments(gesture.bases, gesture.anchor, p, this.#pool);
    } else if (at.shift) {
      gesture.straight ??= { from: gesture.last, under: this.#targetFrames() };
      out = writeSegments(gesture.straight.under, gesture.straight.from, p, this.#pool);
    } else {
      gesture.straight = undefined;
      out = writeSegments(this.#targetFrames(), gesture.last, p, this.#pool);
    }
    this.#setLive(out);
    this.#pool?.handed();
    gesture.last = p;
    this.#changed = true;
  }

  #moveCurve(gesture: Extract<Gesture, { kind: 'curve' }>, x: number, y: number): void {
    const base = this.curveBase;
    if (!base) return;
    const region = bounds.region;
    const lo = region ? region.a : 0;
    const hi = region ? region.b : lastPosition;
    const handles = curveTool.handles;
    if (curveTool.mode === 'bend') {
      const at = moveHandle(handles, gesture.i, x, 0, lo, hi);
      handles[gesture.i] = { x: at, v: y - frameAt(base.frame, at) };
    } else {
      moveHandle(handles, gesture.i, x, clamp(gesture.mirror ? -y : y, 0, 2), lo, hi);
    }
    this.#applyCurve();
    this.#changed = true;
  }

  /** Shapes every base frame by the curve as it is now, never frames already shaped. */
  #applyCurve(): void {
    const base = this.curveBase;
    if (!base) return;
    const region = bounds.region;
    const handles = curveTool.handles;
    const out = new Map<number, Frame>();
    for (const [i, f] of base.frames) {
      const shaped = shapeByCurve(f, curveTool.mode, handles, region);
      out.set(i, bounds.limitOn ? confineEdit(f, shaped) : shaped);
    }
    // Before the live set: the document announces the change at once, and the result must already be known as ours.
    base.lastResult = out.get(this.doc.selected) ?? base.lastResult;
    this.#setLive(out);
  }
}

/**
 * The straight segment from a to b written into a copy of each frame: every index between the two, so a fast
 * stroke leaves no gaps, but none outside the edit region, and every value within the limits.
 */
export function writeSegments(frames: Map<number, Frame>, a: DrawPoint, b: DrawPoint, pool?: GestureFramePool): Map<number, Frame> {
  const [lo, hi] = a.i <= b.i ? [a, b] : [b, a];
  const curves = bounds.limitOn ? limitCurves() : undefined;
  const region = bounds.region;
  const out = new Map<number, Frame>();
  // The copies share one buffer, each a view of its own part: one allocation per move instead of one per target,
  // and within a stroke the memory of a move that nobody holds any more.
  let total = 0;
  for (const frame of frames.values()) total += frame.length;
  const slab = pool ? pool.room(total) : new Float32Array(total);
  let at = 0;
  for (const [index, frame] of frames) {
    const n = frame.length;
    const copy = slab.subarray(at, at + n);
    copy.set(frame);
    at += n;
    for (let t = Math.max(0, lo.i); t <= Math.min(n - 1, hi.i); t++) {
      const x = t / n;
      if (region && !inRegion(x, region)) continue;
      const v = hi.i === lo.i ? hi.v : lo.v + ((hi.v - lo.v) * (t - lo.i)) / (hi.i - lo.i);
      copy[t] = curves ? clampToLimits(v, x, curves) : v;
    }
    out.set(index, copy);
  }
  return out;
}

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}
