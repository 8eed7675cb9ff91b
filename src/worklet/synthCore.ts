// The eight-voice wavetable synthesiser as a plain class: the worklet shell drives it, tests render it offline.
//
// Runs on the audio rendering thread. Messages are handled between quanta, already read into typed messages
// by the synth messages' reader; `process` renders one quantum into the caller's channel buffers in blocks of
// 32 samples, control-rate work once per block. Everything `process` touches is allocated in the constructor
// or on message arrival; the two reports reuse one object each (the worklet port clones what it posts).
// Mip sets are held where they arrive, never copied: each frame is found in a message's own array at its start.
// A change is applied as it comes; the intake makes each level of its sets finite before a voice reads it.
import type { ArrivedMessage, ModReport, PositionReport, TableMessage, WorkletReport } from '../lib/audition/synthMessages';
// The clamps send NaN to the low end, so no non-finite value settles into the state.
import { clamp, clamp01 } from '../lib/platform/clamp';
import {
  checkLevel,
  checkedOnArrival,
  checkedPerQuantum,
  cleanAll,
  markAllUnchecked,
  markUnchecked,
  sampleCount,
  sweep,
  type CheckedSets,
} from './mipIntake';
import {
  copyDefaultSynthSettings,
  keyTrack,
  pitchCurve,
  type Envelope,
  type Route,
  type SynthSettings,
} from '../lib/audition/synthSettings';

export const maxVoices = 8;
export const blockLength = 32;
/** Sample count between position reports. */
export const positionReportInterval = 1024;
const fadeSeconds = 0.01;
const filterFadeSeconds = 0.005;
const positionSmoothingSeconds = 0.005;
const controlSmoothingSeconds = 0.008;
const bendSemitones = 2;
const minEnvelopeSeconds = 0.001;

/**
 * A table as the processor holds it: one mip set per frame, levels concatenated, level 0 first. Frame i's set
 * lies in `frames[i]` from `starts[i]` on: many frames share the array their message brought. The intake's
 * fields say which levels wait to be checked. A class, so that every table the render loop reads has one shape.
 */
export class SynthTable implements CheckedSets {
  constructor(
    /** Samples per frame (the length of level 0). */
    readonly n: number,
    readonly levels: number,
    readonly lengths: number[],
    /** Start of each level inside a mip set. */
    readonly offsets: number[],
    /** Samples of each mip set: the lengths together. */
    readonly setLength: number,
    readonly frames: Float32Array[],
    readonly starts: number[],
    readonly rows: number,
    readonly layers: number,
    readonly cols: number,
    public unchecked: number[] | null = null,
    public uncheckedFrames = 0,
    public sweepAt = 0,
  ) {}

  /** A table with frame lists of its own, so that frames can be replaced in it and nowhere else. */
  ownCopy(): SynthTable {
    const { n, levels, lengths, offsets, setLength, rows, layers, cols } = this;
    const unchecked = this.unchecked && this.unchecked.slice();
    const frames = this.frames.slice();
    const starts = this.starts.slice();
    return new SynthTable(
      n,
      levels,
      lengths,
      offsets,
      setLength,
      frames,
      starts,
      rows,
      layers,
      cols,
      unchecked,
      this.uncheckedFrames,
      this.sweepAt,
    );
  }
}

type Stage = 'a' | 'd' | 's' | 'r' | 'off';

class Voice {
  note = 0;
  /** Hz. */
  freq = 0;
  vel = 0;
  gate = false;
  stage: Stage = 'off';
  stage2: Stage = 'off';
  env = 0;
  env2 = 0;
  /** Fraction of the cycle, [0, 1). */
  phase = 0;
  age = 0;
  ic1 = 0;
  ic2 = 0;
  /** Whether pos/g/inc hold the previous block's end values. */
  ramped = false;
  posX = 0;
  posY = 0;
  posZ = 0;
  g = 0;
  inc = 0;

  /** Makes a newly allocated voice: silent, with no ramp history. */
  reset(): void {
    this.phase = 0;
    this.env = 0;
    this.env2 = 0;
    this.ic1 = 0;
    this.ic2 = 0;
    this.ramped = false;
  }
}

const finiteOr = (v: number, fallback: number): number => (Number.isFinite(v) ? v : fallback);

export function isPlayable(t: SynthTable | null): t is SynthTable {
  return !!t && t.frames.length > 0 && t.n > 0 && t.cols >= 1 && t.levels >= 1;
}

/** The mip level whose harmonics all lie below Nyquist at frequency f (Hz), or the last level. */
export function mipLevel(t: SynthTable, f: number, sampleRate: number): number {
  const h = sampleRate / 2 / f; // harmonics that fit below Nyquist
  const level = Math.ceil(Math.log2(t.n / 2 / h));
  return level > 0 ? (level < t.levels - 1 ? level : t.levels - 1) : 0;
}

/**
 * The eight corner frames around position (x, y, z), each 0..1, and their trilinear weights, in the
 * order (c0,r0,l0), (c1,r0,l0), (c0,r1,l0), (c1,r1,l0), then the same at l1.
 */
export function cornersOf(t: SynthTable, x: number, y: number, z: number, idx: Int32Array, w: Float64Array): void {
  const cx = x * (t.cols - 1);
  const cy = y * (t.rows - 1);
  const cz = z * (t.layers - 1);
  const c0 = Math.floor(cx);
  const r0 = Math.floor(cy);
  const l0 = Math.floor(cz);
  const c1 = Math.min(c0 + 1, t.cols - 1);
  const r1 = Math.min(r0 + 1, t.rows - 1);
  const l1 = Math.min(l0 + 1, t.layers - 1);
  const fx = cx - c0;
  const fy = cy - r0;
  const fz = cz - l0;
  const plane = t.cols * t.rows;
  const a0 = l0 * plane + r0 * t.cols;
  const a1 = l0 * plane + r1 * t.cols;
  const b0 = l1 * plane + r0 * t.cols;
  const b1 = l1 * plane + r1 * t.cols;
  const gx = 1 - fx;
  const gy = 1 - fy;
  const gz = 1 - fz;
  idx[0] = a0 + c0;
  w[0] = gx * gy * gz;
  idx[1] = a0 + c1;
  w[1] = fx * gy * gz;
  idx[2] = a1 + c0;
  w[2] = gx * fy * gz;
  idx[3] = a1 + c1;
  w[3] = fx * fy * gz;
  idx[4] = b0 + c0;
  w[4] = gx * gy * fz;
  idx[5] = b0 + c1;
  w[5] = fx * gy * fz;
  idx[6] = b1 + c0;
  w[6] = gx * fy * fz;
  idx[7] = b1 + c1;
  w[7] = fx * fy * fz;
}

/** Checks the corners that weigh in at `level` before they are read; returns the samples checked. */
function checkCorners(t: SynthTable, level: number, idx: Int32Array, w: Float64Array): number {
  let checked = 0;
  for (let c = 0; c < 8; c++) if (w[c] !== 0) checked += checkLevel(t, idx[c], level);
  return checked;
}

/** The weighted sum of the corner frames at one phase, each read with wrapping linear interpolation. */
function readCorners(t: SynthTable, level: number, idx: Int32Array, w: Float64Array, phase: number): number {
  const o = t.offsets[level];
  const len = t.lengths[level];
  const q = phase * len;
  let i = Math.floor(q);
  if (i > len - 1) i = len - 1;
  const r = q - i;
  const j = i + 1 === len ? o : o + i + 1;
  i += o;
  let s = 0;
  for (let c = 0; c < 8; c++) {
    const wc = w[c];
    if (wc === 0) continue;
    const x = t.frames[idx[c]];
    const at = t.starts[idx[c]];
    const a = x[at + i];
    s += wc * (a + (x[at + j] - a) * r);
  }
  return s;
}

/** Triangle of a scan phase: 0 → 1 → 0 over one cycle. */
const triangle = (p: number): number => (p < 0.5 ? 2 * p : 2 - 2 * p);

function lfoShapeValue(shape: SynthSettings['lfos'][number]['shape'], p: number, held: number): number {
  switch (shape) {
    case 'triangle':
      return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    case 'saw':
      return 2 * p - 1;
    case 'square':
      return p < 0.5 ? 1 : -1;
    case 'random':
      return held;
    default:
      return Math.sin(2 * Math.PI * p);
  }
}

/** The twelve routes in `modSources` order, the order of summation. */
function routeList(s: SynthSettings): Route[] {
  const m = s.mod;
  return [...m.lfo, m.env, m.env2, m.vel, m.wheel, m.pressure, m.key, ...m.cc];
}

/** A table message as the processor holds it. */
function tableOf(m: TableMessage): SynthTable {
  const offsets: number[] = [];
  let at = 0;
  for (const len of m.lengths) {
    offsets.push(at);
    at += len;
  }
  const { n, rows, levels, lengths, setLength, mips } = m;
  const layers = m.layers ?? 1;
  // Plain lists: a typed array would be a new buffer, whose allocation may set off a collection of the
  // megabytes of mip sets just let go, here on the audio thread.
  const frames: Float32Array[] = [];
  const starts: number[] = [];
  for (const array of mips) {
    for (let start = 0; start < array.length; start += setLength) {
      frames.push(array);
      starts.push(start);
    }
  }
  // A frame count that doesn't fill whole rows leaves the last partial column unread.
  const cols = rows >= 1 && layers >= 1 ? Math.floor(frames.length / (rows * layers)) : 0;
  const table = new SynthTable(n, levels, lengths, offsets, setLength, frames, starts, rows, layers, cols);
  if (sampleCount(mips) <= checkedOnArrival) cleanAll(mips);
  else markAllUnchecked(table);
  return table;
}

/**
 * The frames a voice reads while its position moves from (x0, y0, z0) to (x1, y1, z1) along one block, on each
 * axis from the lower corner of the start to the upper corner of the end, one more each way for the rounding of
 * the positions in between; checked at `level` before the block reads them. Returns the samples checked.
 */
function checkSpan(t: SynthTable, level: number, x0: number, x1: number, y0: number, y1: number, z0: number, z1: number): number {
  const plane = t.cols * t.rows;
  const l1 = spanEnd(z0, z1, t.layers);
  const r1 = spanEnd(y0, y1, t.rows);
  const c1 = spanEnd(x0, x1, t.cols);
  let checked = 0;
  for (let l = spanStart(z0, z1, t.layers); l <= l1; l++) {
    for (let r = spanStart(y0, y1, t.rows); r <= r1; r++) {
      const row = l * plane + r * t.cols;
      for (let c = spanStart(x0, x1, t.cols); c <= c1; c++) checked += checkLevel(t, row + c, level);
    }
  }
  return checked;
}

/** The first and last of `count` corners along an axis that a position between a and b (0..1) may read. */
function spanStart(a: number, b: number, count: number): number {
  const lo = Math.floor((a < b ? a : b) * (count - 1)) - 1;
  return lo > 0 ? lo : 0;
}

function spanEnd(a: number, b: number, count: number): number {
  const hi = Math.floor((a < b ? b : a) * (count - 1)) + 2;
  return hi < count - 1 ? hi : count - 1;
}

/** Receives a report, and the buffers it gives away (a `released` report's), to transfer with it. */
export type ReportSink = (report: WorkletReport, transfer?: ArrayBuffer[]) => void;

/**
 * Mip buffers of this many bytes or more go back to the page once no table holds them, for it to fill again:
 * memory sent back and forth costs nothing new, and leaves the collector no megabytes to account for here.
 * Smaller ones are left to the collector.
 */
export const releasedFrom = 1 << 20;

export class SynthCore {
  readonly sampleRate: number;
  private readonly post: ReportSink;
  private readonly random: () => number;

  /**
   * The table played, and during a cross-fade the one faded from. Invariant: the two never share a frame
   * list, so a change that joins a fade not yet heard can replace a frame of `table` in place.
   */
  table: SynthTable | null = null;
  fadeFrom: SynthTable | null = null;
  /** Samples of the running fade already rendered: counted whole, so a fade ends after exactly its length. */
  fadeDone = 0;
  /**
   * Changes that came while a fade was being heard, merged into one table with a frame list of its own. It
   * starts the next fade, from the table actually heard, when the running one ends: restarting a fade
   * mid-way would jump to a table that was never heard.
   */
  private heldTable: SynthTable | null = null;
  synth: SynthSettings = copyDefaultSynthSettings();
  /** The settings' routes in order of summation, made when settings arrive. */
  private routes: Route[] = routeList(this.synth);
  /** Whether some route moves X, Y or Z, which keeps position reports coming. */
  private routesMove = false;
  /** Beats per minute, clamped to 20..999. */
  private tempo = 120;
  /** Set while the settings lack what the synthesiser relies on: every quantum fails with it. */
  private settingsFault: Error | null = null;

  // Per axis X, Y, Z. Scan phases: the scanned position is the triangle of the phase.
  private readonly scan = new Float64Array(3);
  // Raw and smoothed controls: wheel, pressure, CC A, CC B, CC C.
  private readonly controls = new Float64Array(5);
  private readonly heard = new Float64Array(5);
  /** Semitones. */
  private bend = 0;
  private readonly lfoPhase = new Float64Array([0, 0.33, 0.66]);
  private readonly lfoHeld = new Float64Array(3);
  private readonly lfoVal = new Float64Array(3);
  private readonly target = new Float64Array(3);
  private readonly smooth = new Float64Array(3);
  private readonly rate = new Float64Array(3);
  /** The position each scanning axis reached in the last block, where a stopping scan's glide starts. */
  private readonly scanned = new Float64Array(3);
  private readonly wasScanning = [false, false, false];
  /**
   * What a resumed scan still lies off the position heard before it resumed, shrinking with the position's
   * smoothing; a scan that was given its start ("scanFrom") starts there without one.
   */
  private readonly scanGlide = new Float64Array(3);
  private readonly scanGiven = [false, false, false];
  /** The filter type heard, and the cross-fade between outputs when it changes. */
  private filterType: SynthSettings['filter']['type'] = this.synth.filter.type;
  private readonly filterFrom = new Float64Array(3);
  private readonly filterTo = new Float64Array(3);
  /** Samples of the running filter fade rendered; -1 when none runs. */
  private filterFadeDone = -1;
  private started = false;
  private positionCountdown = 0;
  private modCountdown = 0;
  private readonly modInterval: number;
  private errorReported = false;
  private startCounter = 0;

  private readonly pool: Voice[] = [];
  /** Sounding voices in creation order; the first `voiceCount` slots are live. */
  private readonly voices: Voice[] = [];
  private voiceCount = 0;

  private readonly buffer = new Float64Array(blockLength);
  private readonly src = new Float64Array(12);
  private readonly idx = new Int32Array(8);
  private readonly w = new Float64Array(8);
  private readonly oldIdx = new Int32Array(8);
  private readonly oldW = new Float64Array(8);
  private readonly positionReport: PositionReport = { type: 'position', x: 0, y: 0, z: 0 };
  private readonly modReport: ModReport = {
    type: 'mod',
    lfo: [0, 0, 0],
    env: 0,
    env2: 0,
    vel: 0,
    wheel: 0,
    pressure: 0,
    key: 0,
    cc: [0, 0, 0],
  };
  private reportedX = 0;
  private reportedY = 0;
  private reportedZ = 0;

  /**
   * `post` receives every report; the position and mod reports are the same object each time, so a
   * sink that keeps them must copy. `random` draws the held values of random LFOs from [0, 1).
   */
  constructor(sampleRate: number, post: ReportSink, random: () => number = Math.random) {
    this.sampleRate = sampleRate;
    this.post = post;
    this.random = random;
    this.modInterval = Math.round(sampleRate / 30);
    this.filterTo.set(filterWeights(this.filterType));
    for (let i = 0; i < maxVoices; i++) {
      this.pool.push(new Voice());
      this.voices.push(this.pool[i]);
    }
  }

  /** Samples of mip sets checked in this quantum so far, by reads and by the background check. */
  private checked = 0;

  /** The large buffers that arrived with mip sets and have not gone back; see `releasedFrom`. */
  private owned: ArrayBuffer[] = [];

  /** Whether some level of a mip set the core holds still waits to be checked. */
  get checking(): boolean {
    return !!(this.table?.unchecked || this.heldTable?.unchecked || this.fadeFrom?.unchecked);
  }

  /** The number of voices sounding or releasing. */
  get voiceTotal(): number {
    return this.voiceCount;
  }

  /** Handles one message from the page, as the synth messages' reader gives it. */
  handle(message: ArrivedMessage): void {
    switch (message.type) {
      case 'table':
        this.changeTable(tableOf(message));
        this.releaseUnheld(message.mips);
        break;
      case 'frame':
        this.changeFrames([message.index], message.mips.length, [message.mips]);
        this.releaseUnheld([message.mips]);
        break;
      case 'frames':
        this.changeFrames(message.indices, message.setLength, message.mips);
        this.releaseUnheld(message.mips);
        break;
      case 'scanFrom':
        this.scanFrom(0, message.x);
        this.scanFrom(1, message.y);
        this.scanFrom(2, message.z);
        break;
      case 'synth': {
        const s = message.synth;
        this.changeFilterType(s.filter.type);
        this.synth = s;
        this.routes = routeList(s);
        this.routesMove = this.routes.some((r) => r.x !== 0 || r.y !== 0 || r.z !== 0);
        this.tempo = clamp(s.tempo, 20, 999);
        this.settingsFault = null;
        break;
      }
      case 'unusableSettings':
        this.settingsFault = new TypeError(message.problem);
        break;
      case 'control':
        this.onControl(message.wheel, message.pressure, message.cc, message.value, message.bend);
        break;
      case 'noteOn':
        this.noteOn(message.note, message.velocity ?? 0.8);
        break;
      case 'noteOff':
        for (let i = 0; i < this.voiceCount; i++) {
          const v = this.voices[i];
          if (v.gate && v.note === message.note) this.release(v);
        }
        break;
      case 'allOff':
        for (let i = 0; i < this.voiceCount; i++) if (this.voices[i].gate) this.release(this.voices[i]);
        break;
    }
  }

  /**
   * Takes the change's large buffers into `owned`, and gives back, in one report, every owned buffer that none of
   * the tables holds a set in: the latest, the one waiting for a fade and the one faded from. A buffer freed by
   * the end of a fade goes back with the next change.
   */
  private releaseUnheld(arrived: readonly Float32Array[]): void {
    for (const mips of arrived) {
      const buffer = mips.buffer as ArrayBuffer;
      if (buffer.byteLength >= releasedFrom && !this.owned.includes(buffer)) this.owned.push(buffer);
    }
    if (this.owned.length === 0) return;
    const held = new Set<ArrayBufferLike>();
    for (const t of [this.table, this.heldTable, this.fadeFrom]) {
      if (!t) continue;
      let last: Float32Array | undefined;
      for (const frame of t.frames) {
        if (frame !== last) held.add(frame.buffer);
        last = frame;
      }
    }
    const released = this.owned.filter((buffer) => !held.has(buffer));
    if (released.length === 0) return;
    this.owned = this.owned.filter((buffer) => held.has(buffer));
    this.post({ type: 'released', buffers: released }, released);
  }

  private sounding(): boolean {
    for (let i = 0; i < this.voiceCount; i++) if (this.voices[i].stage !== 'off') return true;
    return false;
  }

  /** Nothing is heard, so nothing waits: the fade is dropped and a held change takes over at once. */
  private settle(): void {
    this.fadeFrom = null;
    if (this.heldTable) this.table = this.heldTable;
    this.heldTable = null;
  }

  /**
   * A whole new table. With nothing sounding it takes over at once; otherwise it fades in from the table
   * heard, joining a fade that has not been heard yet, or waiting for the end of one that has.
   */
  private changeTable(next: SynthTable): void {
    if (!this.sounding()) {
      this.settle();
      this.table = next;
    } else if (!this.fadeFrom) {
      this.fadeFrom = isPlayable(this.table) ? this.table : null;
      this.fadeDone = 0;
      this.table = next;
    } else if (this.fadeDone === 0) {
      this.table = next;
    } else {
      this.heldTable = next;
    }
  }

  /**
   * Frames of the latest table replaced (set i of `mips` at `indices[i]`), by the same rules as a whole table,
   * so that an edit of many frames makes one fade; indices beyond the latest table are ignored, and so are sets
   * of another length than the table's (they would read across their neighbours), and a change of none of its
   * frames changes nothing. The reader has checked that `mips` holds a set for every index.
   */
  private changeFrames(indices: ArrayLike<number>, setLength: number, mips: readonly Float32Array[]): void {
    const sounding = this.sounding();
    if (!sounding) this.settle();
    const held = this.heldTable;
    const table = held ?? this.table;
    if (!table || setLength !== table.setLength) return;
    const count = table.frames.length;
    let any = false;
    for (let i = 0; i < indices.length && !any; i++) any = indices[i] >= 0 && indices[i] < count;
    if (!any) return;
    const checkLater = sampleCount(mips) > checkedOnArrival;
    if (!checkLater) cleanAll(mips);
    let target: SynthTable;
    if (held) {
      target = held;
    } else if (sounding && this.fadeFrom && this.fadeDone > 0) {
      this.heldTable = table.ownCopy();
      target = this.heldTable;
    } else if (sounding && !this.fadeFrom && isPlayable(table)) {
      // The one copy of the frame lists for this fade: the table faded from keeps its own.
      this.fadeFrom = table;
      this.fadeDone = 0;
      this.table = table.ownCopy();
      target = this.table;
    } else {
      // Nothing sounds, or the fade has not been heard yet: `table` owns its lists (see above).
      target = table;
    }
    const { frames, starts } = target;
    let array = 0;
    let start = 0;
    for (let i = 0; i < indices.length; i++, start += setLength) {
      // Arrays run out at set boundaries; an empty one holds no set at all.
      while (start >= mips[array].length) {
        array++;
        start = 0;
      }
      const index = indices[i];
      if (index >= 0 && index < count) {
        frames[index] = mips[array];
        starts[index] = start;
        if (checkLater) markUnchecked(target, index);
      }
    }
  }

  /** Fields as the reader gives them: present ones finite and clamped. */
  private onControl(wheel?: number, pressure?: number, cc?: number, value?: number, bend?: number): void {
    if (wheel !== undefined) this.controls[0] = wheel;
    if (pressure !== undefined) this.controls[1] = pressure;
    if (cc !== undefined && value !== undefined) {
      for (let i = 0; i < 3; i++) if (this.synth.cc[i] === cc) this.controls[2 + i] = value;
    }
    if (bend !== undefined) this.bend = bend * bendSemitones;
  }

  private noteOn(note: number, velocity: number): void {
    let v: Voice | undefined;
    for (let i = 0; i < this.voiceCount; i++) if (this.voices[i].note === note) v = this.voices[i];
    if (!v && this.voiceCount < maxVoices) {
      v = this.voices[this.voiceCount++];
      v.reset();
    }
    if (!v) {
      v = this.voices[0];
      for (let i = 1; i < this.voiceCount; i++) if (this.voices[i].age < v.age) v = this.voices[i];
    }
    v.note = note;
    v.freq = 440 * 2 ** ((note - 69) / 12);
    v.vel = velocity;
    v.gate = true;
    v.stage = 'a';
    v.stage2 = 'a';
    v.age = ++this.startCounter;
  }

  private release(v: Voice): void {
    v.gate = false;
    v.stage = 'r';
    v.stage2 = 'r';
  }

  /**
   * Renders one quantum into `channels` (channel 0 rendered, the rest copies) from the first values of
   * the six parameters. A failure silences the quantum and is reported once.
   */
  process(
    channels: readonly Float32Array[],
    position: number,
    positionY: number,
    positionZ: number,
    scanRate: number,
    scanRateY: number,
    scanRateZ: number,
  ): void {
    this.checked = 0;
    if (channels.length === 0) return;
    const out = channels[0];
    const length = out.length;
    try {
      out.fill(0);
      if (this.settingsFault) throw this.settingsFault;
      const { target, rate } = this;
      target[0] = clamp01(position);
      target[1] = clamp01(positionY);
      target[2] = clamp01(positionZ);
      rate[0] = finiteOr(scanRate, 0);
      rate[1] = finiteOr(scanRateY, 0);
      rate[2] = finiteOr(scanRateZ, 0);
      if (!this.started) {
        // No glide at the start, neither to the sliders nor into a scan.
        this.smooth.set(target);
        for (let a = 0; a < 3; a++) this.wasScanning[a] = rate[a] > 0;
        this.started = true;
      }
      for (let start = 0; start < length; start += blockLength) {
        this.renderBlock(out, start, Math.min(blockLength, length - start));
      }
      for (let i = 0; i < length; i++) {
        const a = Math.abs(out[i]);
        if (!(a >= 1e-20 && a < Infinity)) out[i] = 0; // denormal flush and NaN guard
      }
      for (let c = 1; c < channels.length; c++) channels[c].set(out);
    } catch (e) {
      this.fail(e, channels);
    }
    try {
      this.endQuantum(length);
    } catch (e) {
      this.fail(e, channels);
    }
    this.checkInBackground();
  }

  /** This quantum's share of checking, what the voices' reads left of it, for the table played first. */
  private checkInBackground(): void {
    this.checkTable(this.table);
    this.checkTable(this.heldTable);
    this.checkTable(this.fadeFrom);
  }

  private checkTable(t: SynthTable | null): void {
    if (t?.unchecked && this.checked < checkedPerQuantum) this.checked += sweep(t, checkedPerQuantum - this.checked);
  }

  private fail(e: unknown, channels: readonly Float32Array[]): void {
    for (const ch of channels) ch.fill(0);
    if (this.errorReported) return;
    this.errorReported = true;
    const message = e instanceof Error ? (e.stack ?? e.message) : String(e);
    this.post({ type: 'error', message });
  }

  private endQuantum(length: number): void {
    let live = 0;
    for (let i = 0; i < this.voiceCount; i++) {
      const v = this.voices[i];
      if (v.stage !== 'off') {
        this.voices[i] = this.voices[live];
        this.voices[live++] = v;
      }
    }
    this.voiceCount = live;

    if (this.rate[0] > 0 || this.rate[1] > 0 || this.rate[2] > 0 || this.routesMove) {
      this.positionCountdown -= length;
      if (this.positionCountdown <= 0) {
        this.positionCountdown = positionReportInterval;
        const r = this.positionReport;
        r.x = this.reportedX;
        r.y = this.reportedY;
        r.z = this.reportedZ;
        this.post(r);
      }
    }

    this.modCountdown -= length;
    if (this.modCountdown <= 0) {
      this.modCountdown = this.modInterval;
      const r = this.modReport;
      r.lfo[0] = this.lfoVal[0];
      r.lfo[1] = this.lfoVal[1];
      r.lfo[2] = this.lfoVal[2];
      let newest: Voice | undefined;
      for (let i = 0; i < this.voiceCount; i++) {
        if (!newest || this.voices[i].age > newest.age) newest = this.voices[i];
      }
      r.env = newest ? newest.env : 0;
      r.env2 = newest ? newest.env2 : 0;
      r.vel = newest ? newest.vel : 0;
      r.key = newest ? keyTrack(newest.note) : 0;
      r.wheel = this.heard[0];
      r.pressure = this.heard[1];
      r.cc[0] = this.heard[2];
      r.cc[1] = this.heard[3];
      r.cc[2] = this.heard[4];
      this.post(r);
    }
  }

  private renderBlock(out: Float32Array, start: number, m: number): void {
    const sr = this.sampleRate;
    const T = m / sr;
    const kPos = 1 - Math.exp(-T / positionSmoothingSeconds);
    const bx = this.basePosition(0, T, kPos);
    const by = this.basePosition(1, T, kPos);
    const bz = this.basePosition(2, T, kPos);

    const kCtl = 1 - Math.exp(-T / controlSmoothingSeconds);
    for (let i = 0; i < 5; i++) {
      const d = this.controls[i] - this.heard[i];
      this.heard[i] = Math.abs(d) < 1e-6 ? this.controls[i] : this.heard[i] + d * kCtl;
    }

    const lfos = this.synth.lfos;
    for (let i = 0; i < 3; i++) {
      const lfo = lfos[i];
      const sync = lfo.sync ?? 0;
      const f = sync > 0 ? this.tempo / 60 / sync : lfo.rate; // Hz
      let p = this.lfoPhase[i] + f * T;
      if (p >= 1) this.lfoHeld[i] = this.random() * 2 - 1;
      if (p >= 1 || p < 0) p -= Math.floor(p);
      if (!Number.isFinite(p)) p = 0;
      this.lfoPhase[i] = p;
      const v = lfoShapeValue(lfo.shape, p, this.lfoHeld[i]);
      this.lfoVal[i] = lfo.unipolar === true ? (v + 1) / 2 : v;
    }

    this.reportedX = bx;
    this.reportedY = by;
    this.reportedZ = bz;

    const playable = isPlayable(this.table);
    const dt = m / sr;
    for (let i = 0; i < this.voiceCount; i++) {
      const v = this.voices[i];
      if (v.stage === 'off') continue;
      if (!playable) {
        this.stepEnvelopes(v, dt);
        continue;
      }
      this.renderVoice(v, out, start, m, bx, by, bz);
      if (v.age === this.startCounter) {
        this.reportedX = v.posX;
        this.reportedY = v.posY;
        this.reportedZ = v.posZ;
      }
    }

    if (this.fadeFrom) {
      this.fadeDone += m;
      if (this.fadeDone >= fadeSeconds * sr) this.endFade();
    }
    if (this.filterFadeDone >= 0) {
      this.filterFadeDone += m;
      if (this.filterFadeDone >= filterFadeSeconds * sr) this.filterFadeDone = -1;
    }
  }

  /**
   * One axis's base position for a block of T seconds: the smoothed slider value, or the scan. A scan that
   * stops hands the smoother the position it reached, and one that resumes on its own glides in from the
   * position heard, so neither jumps.
   */
  private basePosition(a: number, T: number, kPos: number): number {
    const scanning = this.rate[a] > 0;
    const was = this.wasScanning[a];
    this.wasScanning[a] = scanning;
    if (!scanning) {
      if (was) this.smooth[a] = this.scanned[a];
      this.smooth[a] += (this.target[a] - this.smooth[a]) * kPos;
      return this.smooth[a];
    }
    const heard = was ? this.scanned[a] : this.smooth[a];
    const scanned = triangle((this.scan[a] = wrap(this.scan[a] + this.rate[a] * T)));
    if (!was) this.scanGlide[a] = this.scanGiven[a] ? 0 : heard - scanned;
    this.scanGiven[a] = false;
    this.scanGlide[a] *= 1 - kPos;
    if (Math.abs(this.scanGlide[a]) < 1e-9) this.scanGlide[a] = 0;
    // The smoother follows the sliders meanwhile, so that a later stop glides from where the scan is.
    this.smooth[a] += (this.target[a] - this.smooth[a]) * kPos;
    return (this.scanned[a] = scanned + this.scanGlide[a]);
  }

  /** "scanFrom" for one axis: the sweep continues upward from v, without a glide. */
  private scanFrom(a: number, v: number | undefined): void {
    if (v === undefined) return;
    this.scan[a] = v / 2;
    this.scanGlide[a] = 0;
    this.scanGiven[a] = true;
  }

  /**
   * A new filter type fades its output in over the old one's. Every output is a blend of the raw voice,
   * the low-pass and the scaled band-pass of the same states, so a fade is a blend of two such weights,
   * and a change during a fade starts from the blend heard at that moment.
   */
  private changeFilterType(type: SynthSettings['filter']['type']): void {
    if (type === this.filterType) return;
    this.filterType = type;
    const to = filterWeights(type);
    if (!this.sounding()) {
      this.filterFadeDone = -1;
      this.filterTo.set(to);
      return;
    }
    if (this.filterFadeDone >= 0) {
      const w = filterFadeWeight(this.filterFadeDone / (filterFadeSeconds * this.sampleRate));
      for (let i = 0; i < 3; i++) this.filterFrom[i] += (this.filterTo[i] - this.filterFrom[i]) * w;
    } else {
      this.filterFrom.set(this.filterTo);
    }
    this.filterTo.set(to);
    this.filterFadeDone = 0;
  }

  /** The fade is over: the table faded to is the one heard, and a held change fades in from it. */
  private endFade(): void {
    this.fadeFrom = null;
    const held = this.heldTable;
    if (!held) return;
    this.heldTable = null;
    if (this.sounding() && isPlayable(this.table)) {
      this.fadeFrom = this.table;
      this.fadeDone = 0;
    }
    this.table = held;
  }

  private stepEnvelopes(v: Voice, dt: number): void {
    v.env2 = stepEnvelope(v, true, this.synth.adsr2, dt);
    v.env = stepEnvelope(v, false, this.synth.adsr, dt);
  }

  private renderVoice(v: Voice, out: Float32Array, start: number, m: number, bx: number, by: number, bz: number): void {
    const sr = this.sampleRate;
    const s = this.synth;
    this.stepEnvelopes(v, m / sr);
    const e1 = v.env;

    const src = this.src;
    src[0] = this.lfoVal[0];
    src[1] = this.lfoVal[1];
    src[2] = this.lfoVal[2];
    src[3] = e1;
    src[4] = v.env2;
    src[5] = v.vel;
    src[6] = this.heard[0];
    src[7] = this.heard[1];
    src[8] = keyTrack(v.note);
    src[9] = this.heard[2];
    src[10] = this.heard[3];
    src[11] = this.heard[4];

    const routes = this.routes;
    let sx = 0;
    let sy = 0;
    let sz = 0;
    let scut = 0;
    let sres = 0;
    let pitch = this.bend; // semitones
    let amp = 1;
    for (let i = 0; i < 12; i++) {
      const r = routes[i];
      const value = src[i];
      sx += value * r.x;
      sy += value * r.y;
      sz += value * r.z;
      scut += value * r.cutoff;
      sres += value * r.res;
      pitch += value * pitchCurve(r.pitch);
      if (i !== 3) amp += value * r.amp;
    }

    const f = v.freq * 2 ** (pitch / 12); // Hz
    const inc = f / sr;
    const envAmp = s.mod.env.amp;
    const k = envAmp * e1 + (1 - envAmp) * (v.gate ? 1 : e1);
    const gain = 0.25 * (0.35 + 0.65 * v.vel) * k * (amp > 0 ? amp : 0);
    const fx = clamp01(bx + sx);
    const fy = clamp01(by + sy);
    const fz = clamp01(bz + sz);

    // A new voice has no history: its position and pitch start where they are, its gain from silence, so
    // that its first sample is not a step to the first block's level.
    const lx = v.ramped ? v.posX : fx;
    const ly = v.ramped ? v.posY : fy;
    const lz = v.ramped ? v.posZ : fz;
    const g0 = v.ramped ? v.g : 0;
    const i0 = v.ramped ? v.inc : inc;

    const table = this.table as SynthTable;
    const level = mipLevel(table, f, sr);
    const old = this.fadeFrom;
    const oldLevel = old ? mipLevel(old, f, sr) : 0;
    const fadeLen = fadeSeconds * sr;
    const moving = lx !== fx || ly !== fy || lz !== fz;
    const { idx, w, oldIdx, oldW, buffer } = this;
    if (!moving) {
      cornersOf(table, fx, fy, fz, idx, w);
      if (old) cornersOf(old, fx, fy, fz, oldIdx, oldW);
    }
    // What the block reads is made clean first, where some of it may still wait to be checked.
    if (table.unchecked) {
      if (moving) this.checked += checkSpan(table, level, lx, fx, ly, fy, lz, fz);
      else this.checked += checkCorners(table, level, idx, w);
    }
    if (old?.unchecked && this.fadeDone < fadeLen) {
      if (moving) this.checked += checkSpan(old, oldLevel, lx, fx, ly, fy, lz, fz);
      else this.checked += checkCorners(old, oldLevel, oldIdx, oldW);
    }

    let phase = v.phase;
    for (let t = 0; t < m; t++) {
      const u = (t + 1) / m;
      if (moving) {
        const px = lx + (fx - lx) * u;
        const py = ly + (fy - ly) * u;
        const pz = lz + (fz - lz) * u;
        cornersOf(table, px, py, pz, idx, w);
        if (old) cornersOf(old, px, py, pz, oldIdx, oldW);
      }
      let sample = readCorners(table, level, idx, w, phase);
      if (old) {
        const fw = Math.min(1, (this.fadeDone + t + 1) / fadeLen);
        if (fw < 1) {
          const o = readCorners(old, oldLevel, oldIdx, oldW, phase);
          sample = o + (sample - o) * fw;
        }
      }
      buffer[t] = sample * (g0 + (gain - g0) * u);
      phase += i0 + (inc - i0) * u;
      if (phase >= 1 || phase < 0) phase -= Math.floor(phase);
    }
    v.phase = Number.isFinite(phase) ? phase : 0;
    v.posX = fx;
    v.posY = fy;
    v.posZ = fz;
    v.g = finiteOr(gain, 0);
    v.inc = finiteOr(inc, 0);
    v.ramped = true;

    const filter = s.filter;
    const fading = this.filterFadeDone >= 0;
    if (filter.type !== 'off' || fading) {
      const fc = clamp(filter.cutoff * 2 ** (6 * scut), 20, 0.45 * sr); // Hz
      const g = Math.tan((Math.PI * fc) / sr);
      const kq = 2 - 1.96 * clamp01(filter.resonance + sres); // 2 at resonance 0, 0.04 at 1
      const a1 = 1 / (1 + g * (g + kq));
      const a2 = g * a1;
      const a3 = g * a2;
      const mode = filter.type === 'lowpass' ? 0 : filter.type === 'highpass' ? 1 : 2;
      let ic1 = v.ic1;
      let ic2 = v.ic2;
      const { filterFrom: from, filterTo: to } = this;
      const fadeLength = filterFadeSeconds * sr;
      for (let t = 0; t < m; t++) {
        const x = buffer[t];
        const diff = x - ic2;
        const band = a1 * ic1 + a2 * diff;
        const low = ic2 + a2 * ic1 + a3 * diff;
        ic1 = 2 * band - ic1;
        ic2 = 2 * low - ic2;
        if (fading) {
          const w = filterFadeWeight((this.filterFadeDone + t + 1) / fadeLength);
          const cx = from[0] + (to[0] - from[0]) * w;
          const cl = from[1] + (to[1] - from[1]) * w;
          const cb = from[2] + (to[2] - from[2]) * w;
          out[start + t] += cx * x + cl * low + cb * kq * band;
        } else {
          out[start + t] += mode === 0 ? low : mode === 1 ? x - kq * band - low : kq * band;
        }
      }
      v.ic1 = settle(ic1);
      v.ic2 = settle(ic2);
    } else {
      for (let t = 0; t < m; t++) out[start + t] += buffer[t];
    }
  }
}

/** A filter type's output as weights of the raw voice, the low-pass and k × the band-pass. */
function filterWeights(type: SynthSettings['filter']['type']): [number, number, number] {
  switch (type) {
    case 'off':
      return [1, 0, 0];
    case 'lowpass':
      return [0, 1, 0];
    case 'highpass':
      return [1, -1, -1];
    default:
      return [0, 0, 1];
  }
}

/** The raised-cosine weight of a filter fade at progress u (0..1, held at 1 beyond). */
const filterFadeWeight = (u: number): number => (u >= 1 ? 1 : 0.5 - 0.5 * Math.cos(Math.PI * u));

/** A filter state that is not finite, or too small to matter, becomes 0. */
function settle(x: number): number {
  const a = Math.abs(x);
  return a >= 1e-20 && a < Infinity ? x : 0;
}

const wrap = (p: number): number => {
  const q = p - Math.floor(p);
  return Number.isFinite(q) ? q : 0;
};

/** An envelope time in seconds, floored so a stage always ends. */
const envelopeTime = (t: number): number => (t > minEnvelopeSeconds ? t : minEnvelopeSeconds);

/** Advances one envelope of a voice by dt seconds and returns its new level. */
function stepEnvelope(v: Voice, second: boolean, e: Envelope, dt: number): number {
  let stage = second ? v.stage2 : v.stage;
  let level = second ? v.env2 : v.env;
  const sustain = clamp01(e.s);
  switch (stage) {
    case 'a':
      level += dt / envelopeTime(e.a);
      if (level >= 1) {
        level = 1;
        stage = 'd';
      }
      break;
    case 'd':
      level -= (dt / envelopeTime(e.d)) * (1 - sustain);
      if (level <= sustain) {
        level = sustain;
        stage = 's';
      }
      break;
    case 's':
      level = sustain;
      break;
    case 'r':
      level -= dt / envelopeTime(e.r);
      if (level <= 0) {
        level = 0;
        stage = 'off';
      }
      break;
    case 'off':
      break;
  }
  if (second) v.stage2 = stage;
  else v.stage = stage;
  return level;
}
