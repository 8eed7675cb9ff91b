// The eight-voice wavetable synthesiser as a plain class: the worklet shell drives it, tests render it offline.
//
// Runs on the audio rendering thread. Messages are handled between quanta, already read into typed messages
// by the synth messages' reader; `process` renders one quantum into the caller's channel buffers in blocks of
// 32 samples, control-rate work once per block. Everything `process` touches is allocated in the constructor
// or on message arrival; the two reports reuse one object each (the worklet port clones what it posts).
// Mip sets are held where they arrive, never copied: each frame is found in a message's own array at its start.
// A change is applied as it comes; the intake makes each level of its sets finite before a voice reads it.
import {
  shortestNoteMs,
  type ArrivedMessage,
  type ModReport,
  type PositionReport,
  type WorkletReport,
} from '../lib/audition/synthMessages';
// The clamps send NaN to the low end, so no non-finite value settles into the state.
import { clamp, clamp01 } from '../lib/platform/clamp';
import { checkedOnArrival, checkedPerQuantum, cleanAll, markUnchecked, sampleCount, sweep } from './mipIntake';
import {
  copyDefaultSynthSettings,
  keyTrack,
  pitchCurve,
  type Envelope,
  type Route,
  type SynthSettings,
} from '../lib/audition/synthSettings';
import { isPlayable, tableOf, TableReader, type SynthTable } from './tableReader';
import { FilterFade, filterMode, VoiceFilter } from './voiceFilter';

export const maxVoices = 8;
export const blockLength = 32;
/** Sample count between position reports. */
export const positionReportInterval = 1024;
const fadeSeconds = 0.01;
const positionSmoothingSeconds = 0.005;
const controlSmoothingSeconds = 0.008;
const bendSemitones = 2;
const minEnvelopeSeconds = 0.001;

type Stage = 'a' | 'd' | 's' | 'r' | 'off';

class Voice {
  note = 0;
  /** Hz. */
  freq = 0;
  vel = 0;
  gate = false;
  /** Samples rendered since the note-on. */
  sounded = 0;
  /** The note-off came before any sample was rendered; the voice releases once it has sounded the shortest note. */
  releaseDue = false;
  stage: Stage = 'off';
  stage2: Stage = 'off';
  env = 0;
  env2 = 0;
  /** Fraction of the cycle, [0, 1). */
  phase = 0;
  age = 0;
  readonly filter = new VoiceFilter();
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
    this.filter.reset();
    this.ramped = false;
  }
}

const finiteOr = (v: number, fallback: number): number => (Number.isFinite(v) ? v : fallback);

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
  private readonly filterFade: FilterFade;
  private started = false;
  private positionCountdown = 0;
  private modCountdown = 0;
  private readonly modInterval: number;
  /** The shortest note in samples. */
  private readonly shortestNote: number;
  private errorReported = false;
  private startCounter = 0;

  private readonly pool: Voice[] = [];
  /** Sounding voices in creation order; the first `voiceCount` slots are live. */
  private readonly voices: Voice[] = [];
  private voiceCount = 0;

  private readonly buffer = new Float64Array(blockLength);
  private readonly src = new Float64Array(12);
  /** The readers of the table played and of the one faded from, aimed anew for each voice's block. */
  private readonly reader = new TableReader();
  private readonly fadeReader = new TableReader();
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
    this.shortestNote = Math.ceil((shortestNoteMs / 1000) * sampleRate);
    this.filterFade = new FilterFade(this.synth.filter.type, sampleRate);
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
        this.filterFade.change(s.filter.type, this.sounding());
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
          if (v.gate && v.note === message.note) this.noteEnds(v);
        }
        break;
      case 'allOff':
        for (let i = 0; i < this.voiceCount; i++) if (this.voices[i].gate) this.noteEnds(this.voices[i]);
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
    v.sounded = 0;
    v.releaseDue = false;
    v.stage = 'a';
    v.stage2 = 'a';
    v.age = ++this.startCounter;
  }

  /**
   * A note-off. A voice that has sounded releases at once. One that has not, its note-on having come between the
   * same two quanta (a tap whose messages the audio thread found together), releases once it has sounded the
   * shortest note: released at once, not one of its samples would be heard.
   */
  private noteEnds(v: Voice): void {
    if (v.sounded > 0) this.release(v);
    else v.releaseDue = true;
  }

  private release(v: Voice): void {
    v.gate = false;
    v.releaseDue = false;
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
    this.reader.clear();
    this.fadeReader.clear();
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
      if (v.releaseDue && v.sounded >= this.shortestNote) this.release(v);
      v.sounded += m;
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
    this.filterFade.advance(m);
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
    const old = this.fadeFrom;
    const fadeLen = fadeSeconds * sr;
    const moving = lx !== fx || ly !== fy || lz !== fz;
    const { reader, fadeReader, buffer } = this;
    reader.start(table, f, sr);
    if (old) fadeReader.start(old, f, sr);
    if (!moving) {
      reader.place(fx, fy, fz);
      if (old) fadeReader.place(fx, fy, fz);
    }
    // What the block reads is made clean first, where some of it may still wait to be checked.
    if (table.unchecked) {
      if (moving) this.checked += reader.checkSpan(lx, fx, ly, fy, lz, fz);
      else this.checked += reader.checkCorners();
    }
    if (old?.unchecked && this.fadeDone < fadeLen) {
      if (moving) this.checked += fadeReader.checkSpan(lx, fx, ly, fy, lz, fz);
      else this.checked += fadeReader.checkCorners();
    }

    let phase = v.phase;
    for (let t = 0; t < m; t++) {
      const u = (t + 1) / m;
      if (moving) {
        const px = lx + (fx - lx) * u;
        const py = ly + (fy - ly) * u;
        const pz = lz + (fz - lz) * u;
        reader.place(px, py, pz);
        if (old) fadeReader.place(px, py, pz);
      }
      let sample = reader.read(phase);
      if (old) {
        const fw = Math.min(1, (this.fadeDone + t + 1) / fadeLen);
        if (fw < 1) {
          const o = fadeReader.read(phase);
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

    const settings = s.filter;
    const fade = this.filterFade;
    if (settings.type !== 'off' || fade.fading) {
      v.filter.setCutoff(settings.cutoff * 2 ** (6 * scut), settings.resonance + sres, sr);
      v.filter.step(buffer, m, out, start, filterMode(settings.type), fade);
    } else {
      for (let t = 0; t < m; t++) out[start + t] += buffer[t];
    }
  }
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
