// The harmonics editor's drag without a canvas: press → move → release/cancel over the bars, each pointer event
// rebuilding every target frame from its edited spectrum, live, and the whole drag one undo step.
//
// Every target gets the same value at a bar, so a move only records the bars' values; the targets are brought to
// them one by one, the selected frame first. A move given a deadline stops at the first target done after it and
// `catchUp` goes on from there: on a large selection the frames follow over a few painted frames while no frame
// waits for a thousand rebuilds (nor a thousand analyses at the press), and the release brings every one to the
// drag's last values before its step is recorded.
//
// A target's frame is made from its press frame and its spectrum as it stands, never from the frame a move before
// made: how many moves a target skipped (how fast the machine is, how the painted frames fell) then changes nothing
// in its samples, and the frames a drag leaves are those of the same moves made without any deadline, bit for bit.
//
// The component passes pointer positions relative to the canvas box in its CSS pixels, with the box's size.
// Runs on the page's main thread; the edit region and limits are the page-wide `bounds`, read by `confineEdit`.
import { confineEdit, confines } from '../document/confine';
import { GestureFramePool } from '../document/gestureFramePool';
import type { Frame, TableDocument } from '../document/tableDoc';
import { frameMagnitudes, framePhases } from '../dsp/dsp';
import { clamp } from '../platform/clamp';
import type { HarmonicsMode } from './harmonicsMode.svelte';
import { frameMean, rebuildWithMean } from './phaseTools';

/** The parts of the document the editor reads and the live edit it writes through. */
export type HarmonicsDocument = Pick<
  TableDocument,
  'current' | 'frames' | 'selected' | 'targets' | 'frameSize' | 'begin' | 'setFramesLive' | 'end' | 'inGesture' | 'mayBeKept'
>;

export interface BarPointer {
  /** Relative to the canvas box, in its CSS pixels, with the box's width and height. */
  px: number;
  py: number;
  w: number;
  h: number;
}

/** One target frame's editable spectrum, taken at the press. */
export interface DragSpectrum {
  magnitudes: Float32Array;
  phases: Float32Array;
  /** The frame at the press: what the edit is confined against. */
  base: Frame;
  /** Its signed mean, which the rebuild would otherwise turn into |mean|. */
  mean: number;
  /** Whether a bin of it has been written; an untouched frame is left exactly as it was. */
  touched: boolean;
  /** Bins 0 to `bars` as analysed at the press, against which the changes of the bars are taken. */
  pressMagnitudes: Float32Array;
  pressPhases: Float32Array;
  /**
   * The frame its own analysis gives back (see `unedited`), where that is not the press frame less one number:
   * made before the first edit, for an odd length alone.
   */
  uneditedFrame: Float32Array | null;
  /** The frame its spectrum as edited so far gives, before confining. Never changed once made, as it may be the
   * frame the document holds. */
  rebuilt: Float32Array | null;
}

export interface DragState {
  mode: HarmonicsMode;
  bars: number;
  /** The amplitude the top of a level bar stands for during the drag. */
  scale: number;
  n: number;
  /** The selected frame's index; its spectrum is the one shown. */
  selected: number;
  /** The target frames analysed so far by index, the selected one first; every target once the drag caught up. */
  spectra: Map<number, DragSpectrum>;
  last: { k: number; v: number } | null;
}

/** What the drag asked of the bars so far, shared by every target. */
interface BarRequests {
  /** Bar j's latest value (a share of the scale or a phase), set at move `version[j]`; 0 for a bar never asked. */
  value: Float64Array;
  version: Int32Array;
  /** The last move at which bar j was asked for a level counted absent, its latest ask included. */
  absentAt: Int32Array;
  /**
   * The last move before its latest ask at which bar j was asked for an absent level: a target last brought
   * before it passed through that level, and takes sine phase as one brought at every move would.
   */
  absentBefore: Int32Array;
  moves: number;
  /** The lowest and highest bar each move asked for, by move: a target behind by a move or two looks at those only. */
  lo: number[];
  hi: number[];
}

/** A target on its way to the drag's values: the move each of its bars stands at, 0 for the press's spectrum. */
interface TargetProgress {
  seen: Int32Array;
  /** The move it was last brought to. */
  at: number;
}

/**
 * Above this many bars changed since the press a target's frame is made from its whole spectrum by one inverse
 * transform, not by adding each bar's waves to its press frame: a pass over the samples per bar against one
 * transform of about the cost of six. The choice rests on the spectrum alone, so every path makes the same one.
 */
const wavesPerRebuild = 6;

/** How many frames' samples a buffer of a drag's new frames holds at least, under a deadline. */
const slabFrames = 32;

/** On a silent frame the top of a level bar still stands for a usable amplitude. */
export const minDragScale = 0.05;
/** A level below this counts as an absent harmonic, with no phase worth keeping or showing. */
export const absentLevel = 1e-6;
const sinePhase = -Math.PI / 2;

/** The largest magnitude among bins 1 to `bars`; bins beyond the spectrum count as 0. */
export function largestLevel(magnitudes: ArrayLike<number>, bars: number): number {
  let top = 0;
  for (let k = 1; k <= bars && k < magnitudes.length; k++) top = Math.max(top, magnitudes[k]);
  return top;
}

/**
 * The bar under the pointer (1 to `bars`) and the value it asks for: a share u² of the drag scale in level mode,
 * so the bar's square-root height follows the pointer, or (2u − 1)·π in phase mode, u being the height from the
 * bottom as a share of the box.
 */
export function barAt(p: BarPointer, bars: number, mode: HarmonicsMode): { k: number; v: number } {
  const k = clamp(Math.floor((p.px / p.w) * bars) + 1, 1, bars);
  const u = clamp(1 - p.py / p.h, 0, 1);
  return { k, v: mode === 'level' ? u * u : (2 * u - 1) * Math.PI };
}

/** The share of bar j's value a move past the ramp's ends asks for, on the straight line between two events. */
function rampValue(j: number, k: number, v: number, kp: number, vp: number): number {
  return k === kp ? v : vp + ((v - vp) * (j - kp)) / (k - kp);
}

function spectrumOf(frame: Frame, bars: number): DragSpectrum {
  const magnitudes = frameMagnitudes(frame);
  const phases = framePhases(frame);
  return {
    magnitudes,
    phases,
    base: frame,
    mean: frameMean(frame),
    touched: false,
    pressMagnitudes: magnitudes.slice(0, bars + 1),
    pressPhases: phases.slice(0, bars + 1),
    uneditedFrame: null,
    rebuilt: null,
  };
}

/** Whether the frame its own analysis gives back is the press frame less its Nyquist component. */
const lessNyquist = (spectrum: DragSpectrum, n: number): boolean => n % 2 === 0 && spectrum.base.length === n;

/**
 * Writes into `out` the frame its own analysis gives back, with its mean: for an even length the frame less its
 * Nyquist component, which one pass finds; otherwise the rebuild of the press spectrum, made before the first edit.
 */
function uneditedInto(out: Float32Array, spectrum: DragSpectrum, n: number): void {
  const { base } = spectrum;
  if (!lessNyquist(spectrum, n)) {
    out.set(spectrum.uneditedFrame!);
    return;
  }
  let nyquist = 0;
  for (let t = 0; t < n; t += 2) nyquist += base[t] - base[t + 1];
  nyquist /= n;
  for (let t = 0; t < n; t += 2) {
    out[t] = base[t] - nyquist;
    out[t + 1] = base[t + 1] + nyquist;
  }
}

/** cos and sin of 2πt/n for t = 0 … n − 1, made once per frame length. */
const turns = new Map<number, { cos: Float64Array; sin: Float64Array }>();
function turnTable(n: number): { cos: Float64Array; sin: Float64Array } {
  let table = turns.get(n);
  if (!table) {
    const cos = new Float64Array(n);
    const sin = new Float64Array(n);
    for (let t = 0; t < n; t++) {
      cos[t] = Math.cos((2 * Math.PI * t) / n);
      sin[t] = Math.sin((2 * Math.PI * t) / n);
    }
    table = { cos, sin };
    turns.set(n, table);
  }
  return table;
}

/** One harmonic's change: a·cos(2πjt/n) − b·sin(2πjt/n) at sample t, as the rebuild sums it. */
interface HarmonicChange {
  j: number;
  a: number;
  b: number;
}

/** cos and sin of 2πjt/n for t = 0 … n − 1: harmonic j's own waves, in sample order. */
interface HarmonicWaves {
  cos: Float64Array;
  sin: Float64Array;
}

/** Harmonic j's waves, taken from the turn table as the rebuild would index it, so the sums come out the same. */
function harmonicWaves(n: number, j: number): HarmonicWaves {
  const turn = turnTable(n);
  const cos = new Float64Array(n);
  const sin = new Float64Array(n);
  let at = 0;
  for (let t = 0; t < n; t++) {
    cos[t] = turn.cos[at];
    sin[t] = turn.sin[at];
    at += j;
    if (at >= n) at -= n;
  }
  return { cos, sin };
}

/**
 * `from` with the harmonic changes added into `out` (which may be `from`), in one pass over the samples per change,
 * in the order given. The waves are
 * the move's, shared by every target frame, so the hot loop reads them in order; samples t and n − t share a
 * wave's values (its cosine even, its sine odd), so each pair costs one read of them.
 */
function addChanges(
  out: Float32Array,
  from: Float32Array,
  changes: readonly HarmonicChange[],
  waves: (j: number) => HarmonicWaves,
): void {
  const n = out.length;
  for (let c = 0; c < changes.length; c++) {
    const { j, a, b } = changes[c];
    const { cos, sin } = waves(j);
    const source = c === 0 ? from : out;
    out[0] = source[0] + a * cos[0] - b * sin[0];
    for (let t = 1, u = n - 1; t < u; t++, u--) {
      const ac = a * cos[t];
      const bs = b * sin[t];
      out[t] = source[t] + ac - bs;
      out[u] = source[u] + ac + bs;
    }
    if (n % 2 === 0 && n > 0) out[n / 2] = source[n / 2] + a * cos[n / 2] - b * sin[n / 2];
  }
}

export class HarmonicsDrag {
  state: DragState | null = null;
  /** The memory of the drag's moves, used again for later moves of the same drag. */
  #pool: GestureFramePool | undefined;
  #bars: BarRequests | undefined;
  /** The targets in the order they are brought up to date, the selected one first, and where each stands. */
  #order: number[] = [];
  /** Each target's progress and spectrum, by its place in `#order`. */
  #progress: TargetProgress[] = [];
  #spectra: (DragSpectrum | undefined)[] = [];
  /** Where among the targets other than the selected one the next catch-up starts. */
  #cursor = 0;
  #queued: BarPointer | undefined;
  /** How many targets the last rebuild got through. */
  #lastDone = 0;
  #clock: () => number;

  constructor(
    private readonly doc: HarmonicsDocument,
    clock: () => number = () => performance.now(),
  ) {
    this.#clock = clock;
  }

  /** Starts a drag at the pointer; without a current frame nothing happens and the answer is false. */
  press(p: BarPointer, mode: HarmonicsMode, bars: number, deadline = Infinity): boolean {
    const current = this.doc.current;
    // Another editor's gesture runs (another pointer): this press starts nothing.
    if (!current || this.state || this.doc.inGesture) return false;
    this.doc.begin(this.#endedByDocument);
    const selected = this.doc.selected;
    const own = spectrumOf(current, bars);
    const spectra = new Map<number, DragSpectrum>([[selected, own]]);
    this.state = {
      mode,
      bars,
      scale: Math.max(minDragScale, largestLevel(own.magnitudes, bars)),
      n: this.doc.frameSize,
      selected,
      spectra,
      last: null,
    };
    this.#order = [selected, ...this.doc.targets.filter((i) => i !== selected)];
    this.#progress = this.#order.map(() => ({ seen: new Int32Array(bars + 1), at: 0 }));
    this.#spectra = this.#order.map((_, place) => (place === 0 ? own : undefined));
    this.#cursor = 0;
    this.#bars = {
      value: new Float64Array(bars + 1),
      version: new Int32Array(bars + 1),
      absentAt: new Int32Array(bars + 1),
      absentBefore: new Int32Array(bars + 1),
      moves: 0,
      lo: [],
      hi: [],
    };
    // Each spectrum's last rebuilt frame is where its next move starts from, whoever else holds it.
    this.#pool = new GestureFramePool(this.doc, () => [...spectra.values()].map((spectrum) => spectrum.rebuilt ?? undefined));
    this.#apply(p, deadline);
    return true;
  }

  /** A pointer move; with a deadline (on the drag's clock, in ms) answers whether targets are left behind. */
  move(p: BarPointer, deadline = Infinity): boolean {
    if (!this.state) return false;
    this.#apply(p, deadline);
    return this.behind;
  }

  /**
   * Keeps a pointer position for the next `step`, in place of one kept before: moves that queue up between two
   * painted frames cost one application, the latest. The end applies one still kept.
   */
  queue(p: BarPointer): void {
    if (this.state) this.#queued = p;
  }

  /** Applies the position kept, else brings more targets to the drag's values; answers whether work is left. */
  step(deadline = Infinity): boolean {
    if (!this.state) return false;
    const p = this.#queued;
    this.#queued = undefined;
    if (p) this.#apply(p, deadline);
    else this.#rebuild(deadline);
    return this.behind;
  }

  /** Brings more targets to the drag's values; answers whether some are still behind. */
  catchUp(deadline = Infinity): boolean {
    if (!this.state) return false;
    this.#rebuild(deadline);
    return this.behind;
  }

  /** Whether a position waits or a target's frame does not yet show every bar the drag asked for. */
  get behind(): boolean {
    if (this.#queued) return true;
    const moves = this.#bars?.moves ?? 0;
    for (const progress of this.#progress) if (progress.at !== moves) return true;
    return false;
  }

  /**
   * Release and cancel alike: the drag, a click included, is one undo step with every target brought to its
   * last values. The document ends it the same way before it acts on the table under it; its spectra and
   * indices may then be stale, so the moves until the release find no drag.
   */
  end(): void {
    if (!this.state) return;
    try {
      const p = this.#queued;
      this.#queued = undefined;
      if (p) this.#apply(p, Infinity);
      else this.#rebuild(Infinity);
    } finally {
      this.state = null;
      this.#queued = undefined;
      this.#bars = undefined;
      this.#progress = [];
      this.#spectra = [];
      this.#order = [];
      this.#closePool();
      this.doc.end();
    }
  }

  readonly #endedByDocument = (): void => this.end();

  #closePool(): void {
    this.#pool?.close();
    this.#pool = undefined;
  }

  /** The phases being dragged on the selected frame, which the phase bars show instead of a new analysis. */
  get phases(): Float32Array | undefined {
    return this.state?.spectra.get(this.state.selected)?.phases;
  }

  /** Records the bars the pointer asks for, then rebuilds as many targets as the deadline allows. */
  #apply(p: BarPointer, deadline: number): void {
    const s = this.state!;
    const bars = this.#bars!;
    const { k, v } = barAt(p, s.bars, s.mode);
    const { k: kp, v: vp } = s.last ?? { k, v };
    // A fast drag skips bars between two events: fill them on a straight ramp between the two values.
    const move = ++bars.moves;
    bars.lo[move] = Math.min(kp, k);
    bars.hi[move] = Math.max(kp, k);
    for (let j = Math.min(kp, k); j <= Math.max(kp, k); j++) {
      const vj = rampValue(j, k, v, kp, vp);
      bars.value[j] = vj;
      bars.version[j] = move;
      bars.absentBefore[j] = bars.absentAt[j];
      // Counted as the spectrum will hold it, in single precision, as a target brought at this move sees it.
      if (s.mode === 'level' && Math.fround(vj * s.scale) < absentLevel) bars.absentAt[j] = move;
    }
    s.last = { k, v };
    this.#rebuild(deadline);
  }

  /**
   * Brings targets to the bars' latest values, the selected one first, then the others in turn from where the
   * last call stopped, until the deadline has passed; sets the ones it changed live.
   */
  #rebuild(deadline: number): void {
    const s = this.state!;
    const bars = this.#bars!;
    const order = this.#order;
    const waves = new Map<number, HarmonicWaves>();
    const wavesOf = (j: number): HarmonicWaves => {
      let w = waves.get(j);
      if (!w) waves.set(j, (w = harmonicWaves(s.n, j)));
      return w;
    };
    let waiting = 0;
    for (const progress of this.#progress) if (progress.at !== bars.moves) waiting++;
    if (waiting === 0) return;
    // The new frames share a buffer: one allocation instead of one per target, each frame a view of its own part,
    // and within a drag the memory of a move that nobody holds any more. Sized for everything that waits when
    // there is no deadline, else for what the last call got through (more is taken if that runs out), so that a
    // call stopped by its deadline leaves little of it unused and held.
    const pool = this.#pool;
    const room = (count: number) => (pool ? pool.room(count * s.n) : new Float32Array(count * s.n));
    const size = Math.min(waiting, deadline === Infinity ? waiting : Math.max(slabFrames, this.#lastDone + slabFrames));
    let slab: Float32Array = new Float32Array(0);
    let at = 0;
    let left = waiting;
    let done = 0;
    const confined = confines();
    const changes: [number, Frame][] = [];
    const others = order.length - 1;
    const from = this.#cursor;
    for (let visited = 0; visited < order.length; visited++) {
      // The selected frame first, then the others from the cursor on.
      const step = visited === 0 ? 0 : 1 + ((from + visited - 1) % others);
      const i = order[step];
      const progress = this.#progress[step];
      if (progress.at === bars.moves) continue;
      let spectrum = this.#spectra[step];
      if (!spectrum) {
        spectrum = this.#spectra[step] = spectrumOf(this.doc.frames[i], s.bars);
        s.spectra.set(i, spectrum);
      }
      const moved = this.#bring(spectrum, progress, s, bars);
      progress.at = bars.moves;
      if (moved) {
        const changes = this.#sincePress(spectrum, s);
        if (changes.length > wavesPerRebuild) {
          spectrum.rebuilt = rebuildWithMean(spectrum.magnitudes, spectrum.phases, s.n, spectrum.mean);
        } else {
          if (at === slab.length) {
            slab = room(Math.min(left, size));
            at = 0;
          }
          left--;
          const next = slab.subarray(at, at + s.n);
          at += s.n;
          uneditedInto(next, spectrum, s.n);
          addChanges(next, next, changes, wavesOf);
          spectrum.rebuilt = next;
        }
      }
      if (spectrum.touched && spectrum.rebuilt) {
        changes.push([i, confined ? confineEdit(spectrum.base, spectrum.rebuilt, true) : spectrum.rebuilt]);
      }
      if (step !== 0) this.#cursor = step % others;
      done++;
      if (deadline !== Infinity && this.#clock() >= deadline) break;
    }
    this.#lastDone = done;
    if (changes.length > 0) this.doc.setFramesLive(changes);
    pool?.handed();
  }

  /**
   * Writes the bars asked for since `progress` into one target's spectrum; answers whether its frame is to be made
   * again (a bin changed, or its first ask).
   */
  #bring(spectrum: DragSpectrum, progress: TargetProgress, s: DragState, bars: BarRequests): boolean {
    const { magnitudes, phases } = spectrum;
    let moved = false;
    // The bars asked for since its last turn lie between the lowest and highest of the moves since.
    let lo = s.bars;
    let hi = 1;
    for (let m = progress.at + 1; m <= bars.moves; m++) {
      lo = Math.min(lo, bars.lo[m]);
      hi = Math.max(hi, bars.hi[m]);
    }
    for (let j = lo; j <= hi && j < magnitudes.length; j++) {
      const asked = bars.version[j];
      if (asked === progress.seen[j]) continue;
      const since = progress.seen[j];
      progress.seen[j] = asked;
      if (!spectrum.touched) {
        spectrum.touched = true;
        moved = true;
        // Made from the spectrum before its first edit.
        if (!lessNyquist(spectrum, s.n)) spectrum.uneditedFrame = rebuildWithMean(magnitudes, phases, s.n, spectrum.mean);
      }
      const vj = bars.value[j];
      const m0 = magnitudes[j];
      const p0 = phases[j];
      if (s.mode === 'phase') {
        phases[j] = vj;
      } else {
        // Absent before this ask, or taken to an absent level by a move since its last turn and asked again.
        const wasAbsent = m0 < absentLevel || bars.absentBefore[j] > since;
        if (wasAbsent) phases[j] = sinePhase;
        // Every target gets the same amplitude, taken from the selected frame's scale.
        magnitudes[j] = vj * s.scale;
      }
      if (magnitudes[j] !== m0 || phases[j] !== p0) moved = true;
    }
    return moved;
  }

  /** The waves the bars changed since the press add to a target's press frame, by harmonic. */
  #sincePress(spectrum: DragSpectrum, s: DragState): HarmonicChange[] {
    const { magnitudes, phases, pressMagnitudes, pressPhases } = spectrum;
    const changes: HarmonicChange[] = [];
    for (let j = 1; j <= s.bars && j < magnitudes.length; j++) {
      const m0 = pressMagnitudes[j];
      const p0 = pressPhases[j];
      const m1 = magnitudes[j];
      const p1 = phases[j];
      if (m1 !== m0 || p1 !== p0) {
        changes.push({ j, a: m1 * Math.cos(p1) - m0 * Math.cos(p0), b: m1 * Math.sin(p1) - m0 * Math.sin(p0) });
      }
    }
    return changes;
  }
}
