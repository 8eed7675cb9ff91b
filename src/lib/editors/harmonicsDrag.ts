// The harmonics editor's drag without a canvas: press → move → release/cancel over the bars, each pointer event
// rebuilding every target frame from its edited spectrum, live, and the whole drag one undo step.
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
  /**
   * The frame its spectrum as edited so far gives, before confining: made at the first edit, then each move
   * makes a new one from it by the harmonics that move changed, so a move costs those, not a rebuild. Never
   * changed once made, as it may be the frame the document holds.
   */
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
  /** Every target frame by index, the selected one first. */
  spectra: Map<number, DragSpectrum>;
  last: { k: number; v: number } | null;
}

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

function spectrumOf(frame: Frame): DragSpectrum {
  return {
    magnitudes: frameMagnitudes(frame),
    phases: framePhases(frame),
    base: frame,
    mean: frameMean(frame),
    touched: false,
    rebuilt: null,
  };
}

/**
 * The frame its own analysis gives back, with its mean: for an even length the frame less its Nyquist
 * component, which one pass finds; otherwise the rebuild itself.
 */
function unedited(spectrum: DragSpectrum, n: number): Float32Array {
  const { base } = spectrum;
  if (n % 2 !== 0 || base.length !== n) return rebuildWithMean(spectrum.magnitudes, spectrum.phases, n, spectrum.mean);
  let nyquist = 0;
  for (let t = 0; t < n; t += 2) nyquist += base[t] - base[t + 1];
  nyquist /= n;
  const out = new Float32Array(n);
  for (let t = 0; t < n; t += 2) {
    out[t] = base[t] - nyquist;
    out[t + 1] = base[t + 1] + nyquist;
  }
  return out;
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
 * `from` with the harmonic changes added into `out`, in one pass over the samples per change. The waves are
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

  constructor(private readonly doc: HarmonicsDocument) {}

  /** Starts a drag at the pointer; without a current frame nothing happens and the answer is false. */
  press(p: BarPointer, mode: HarmonicsMode, bars: number): boolean {
    const current = this.doc.current;
    // Another editor's gesture runs (another pointer): this press starts nothing.
    if (!current || this.state || this.doc.inGesture) return false;
    this.doc.begin(this.#endedByDocument);
    const selected = this.doc.selected;
    const spectra = new Map<number, DragSpectrum>([[selected, spectrumOf(current)]]);
    for (const i of this.doc.targets) if (i !== selected) spectra.set(i, spectrumOf(this.doc.frames[i]));
    const own = spectra.get(selected)!;
    this.state = {
      mode,
      bars,
      scale: Math.max(minDragScale, largestLevel(own.magnitudes, bars)),
      n: this.doc.frameSize,
      selected,
      spectra,
      last: null,
    };
    // Each spectrum's last rebuilt frame is where its next move starts from, whoever else holds it.
    const sources = [...spectra.values()];
    this.#pool = new GestureFramePool(this.doc, () => sources.map((spectrum) => spectrum.rebuilt ?? undefined));
    this.#apply(p);
    return true;
  }

  move(p: BarPointer): void {
    if (this.state) this.#apply(p);
  }

  /**
   * Release and cancel alike: the drag, a click included, is one undo step. The document ends it the same way
   * before it acts on the table under it; its spectra and indices may then be stale, so the moves until the
   * release find no drag.
   */
  end(): void {
    if (!this.state) return;
    this.state = null;
    this.#closePool();
    this.doc.end();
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

  #apply(p: BarPointer): void {
    const s = this.state!;
    const { k, v } = barAt(p, s.bars, s.mode);
    const { k: kp, v: vp } = s.last ?? { k, v };
    // A fast drag skips bars between two events: fill them on a straight ramp between the two values.
    const from = Math.min(kp, k);
    const to = Math.max(kp, k);
    const moved = new Map<DragSpectrum, HarmonicChange[]>();
    for (const spectrum of s.spectra.values()) {
      const { magnitudes, phases } = spectrum;
      const changes: HarmonicChange[] = [];
      for (let j = from; j <= to && j < magnitudes.length; j++) {
        const vj = k === kp ? v : vp + ((v - vp) * (j - kp)) / (k - kp);
        // Made from the spectrum before its first edit.
        spectrum.rebuilt ??= unedited(spectrum, s.n);
        const m0 = magnitudes[j];
        const p0 = phases[j];
        if (s.mode === 'phase') {
          phases[j] = vj;
        } else {
          if (magnitudes[j] < absentLevel) phases[j] = sinePhase;
          // Every target gets the same amplitude, taken from the selected frame's scale.
          magnitudes[j] = vj * s.scale;
        }
        const m1 = magnitudes[j];
        const p1 = phases[j];
        if (m1 !== m0 || p1 !== p0) {
          changes.push({ j, a: m1 * Math.cos(p1) - m0 * Math.cos(p0), b: m1 * Math.sin(p1) - m0 * Math.sin(p0) });
        }
        spectrum.touched = true;
      }
      if (changes.length > 0) moved.set(spectrum, changes);
    }
    s.last = { k, v };
    const waves = new Map<number, HarmonicWaves>();
    const wavesOf = (j: number): HarmonicWaves => {
      let w = waves.get(j);
      if (!w) waves.set(j, (w = harmonicWaves(s.n, j)));
      return w;
    };
    // The move's new frames share one buffer: one allocation instead of one per target, each frame a view of
    // its own part, and within a drag the memory of a move that nobody holds any more.
    const pool = this.#pool;
    const slab = pool ? pool.room(moved.size * s.n) : new Float32Array(moved.size * s.n);
    let at = 0;
    const confined = confines();
    const changes: [number, Frame][] = [];
    for (const [i, spectrum] of s.spectra) {
      const { base } = spectrum;
      if (!spectrum.touched || !spectrum.rebuilt) {
        changes.push([i, base]);
        continue;
      }
      const moves = moved.get(spectrum);
      if (moves) {
        const next = slab.subarray(at, at + s.n);
        at += s.n;
        addChanges(next, spectrum.rebuilt, moves, wavesOf);
        spectrum.rebuilt = next;
      }
      changes.push([i, confined ? confineEdit(base, spectrum.rebuilt, true) : spectrum.rebuilt]);
    }
    this.doc.setFramesLive(changes);
    pool?.handed();
  }
}
