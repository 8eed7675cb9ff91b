// The audio engine: the document's table, notes, positions, scanning and previews fed to the synthesiser worklet.
// It reaches the audio graph, storage and the DSP module only through the platform it is given (see browserAudio.ts).
//
// Assumptions:
// - Everything here runs on the page's main thread; the worklet is reached only by posted messages and
//   parameter changes, and answers with reports through its port.
// - Frames are never changed in place, so a frame object's identity marks its content: the mip cache
//   (mipCache.ts, the engine's own) is keyed by the frame object and a table of unchanged shape is resent frame
//   by frame.
// - The cache owns its arrays. What is posted is a copy, so the worklet (or a transfer) never touches the cache.
import { registerFrameHolder } from '../document/gestureFramePool';
import { clampFinite } from '../platform/clamp';
import { formatLogValue, type LogLevel } from '../platform/logging';
import { isRecordOrArray } from '../platform/records';
import { readStored, writeStored, type StoredItems } from '../platform/storage';
import { liveFrameLimit, MipCache, type MipSource } from './mipCache';
import { shortestNoteMs, synthParameters, type SynthParameterName, type WorkletMessage } from './synthMessages';
import { indexedSource, type ModSnapshot, type SynthSettings } from './synthSettings';

/** One audio parameter of the synthesiser node, as the engine drives it. */
export interface EngineParam {
  value: number;
  setTargetAtTime(value: number, startTime: number, timeConstant: number): unknown;
}

/** The synthesiser node: the real worklet node, or the plugin host's stand-in. */
export interface EngineNode {
  /** Posts one message; the listed buffers are the message's own copies and may be transferred. */
  post(message: WorkletMessage, transfer: Transferable[]): void;
  /** Installs the handler of everything the node reports; the last one installed wins. */
  listen(handler: (report: unknown) => void): void;
  param(name: SynthParameterName): EngineParam | undefined;
}

/** What the engine needs of an audio context: its clock and its state. */
export interface EngineContext {
  readonly state: string;
  readonly currentTime: number;
  resume(): Promise<void>;
}

/** A synthesiser node inside a real audio graph. */
export interface GraphNode extends EngineNode {
  disconnect(): void;
}

/** A real audio context, with the steps of building the engine's graph on it. */
export interface GraphContext extends EngineContext {
  /** Closes the context and stops its resume triggers. */
  close(): Promise<void>;
  /** Loads the synthesiser's worklet module. */
  loadWorklet(): Promise<void>;
  /** Makes the output gain (connected to the context's output) that every synthesiser node feeds. */
  createOutput(gain: number): void;
  /** Makes a synthesiser node connected to the output gain; `onFailure` runs on its processor error. */
  createSynthNode(onFailure: () => void): GraphNode;
}

/** Everything the engine reaches outside itself; tests and benchmarks supply their own. */
export interface AudioPlatform {
  isPluginHost: boolean;
  /** The plugin host's stand-in for the context and the synthesiser node. */
  hostProxy(): { ctx: EngineContext; node: EngineNode };
  /** Makes an audio context whose state changes, window focus and page visibility call `onWake`. */
  createContext(onWake: () => void): GraphContext;
  storage(): StoredItems | undefined;
  /** Writes the frame's mip set of `levels` levels into `out` from element `offset`. */
  mipmapsInto(frame: Float32Array, levels: number, out: Float32Array, offset: number): void;
  mipLength(n: number, level: number): number;
  log(level: LogLevel, text: string): void;
  /**
   * Runs `run` before the next paint (the page's animation frame). Without it, every report of the worklet is
   * applied as it comes.
   */
  nextFrame?(run: () => void): void;
}

export interface ScanPosition {
  x: number;
  y: number;
  z: number;
}

export interface HeldPosition {
  x: number;
  y: number;
}

/** The observable fields, as subscribers receive them. */
export interface AudioState {
  running: boolean;
  note: number | null;
  held: ReadonlySet<number>;
  transport: boolean;
  scanning: boolean;
  scanRate: number;
  scanRateY: number;
  scanRateZ: number;
  scanWithTransport: boolean;
  scanPosition: ScanPosition | null;
  modValues: ModSnapshot;
  previewing: boolean;
  previewHeld: HeldPosition | null;
}

/** The fields of a "control" message: wheel, pressure, a CC number with its value, pitch bend. */
export interface ControlFields {
  wheel?: number;
  pressure?: number;
  cc?: number;
  value?: number;
  bend?: number;
}

export const scanWithTransportKey = 'lumatrope.scanWithTransport';

const noteNames = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

/** The note's name and octave: 60 is C4, 69 is A4. */
export function noteName(n: number): string {
  return `${noteNames[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`;
}

const zeroSnapshot = (): ModSnapshot => ({
  lfo: [0, 0, 0],
  env: 0,
  env2: 0,
  vel: 0,
  wheel: 0,
  pressure: 0,
  key: 0,
  cc: [0, 0, 0],
});

type ParamValues = Record<SynthParameterName, number>;

const zeroParams = (): ParamValues => Object.fromEntries(synthParameters.map((p) => [p.name, 0])) as ParamValues;

interface Table {
  frames: readonly Float32Array[];
  rows: number;
  layers: number;
}

// Position glides: a slider drag moves smoothly; a preview jumps faster between its held spots.
const glideSeconds = 0.01;
const previewGlideSeconds = 0.005;
const previewRateX = 0.2;
const previewRateY = 0.07;
const defaultVelocity = 0.8;

const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/**
 * The page's audio engine, an observable store: `subscribe` follows the Svelte store contract, so components
 * read `$audioEngine`; the getters give the same fields to plain code.
 */
export class AudioEngine {
  /** The output gain, applied when the graph is made. */
  readonly volume = 0.3;

  #platform: AudioPlatform;
  #subscribers = new Set<(state: AudioState) => void>();

  #running = false;
  #note: number | null = null;
  #held: ReadonlySet<number> = new Set();
  #transport = false;
  #scanning = false;
  #scanRate = 0.1;
  #scanRateY = 0;
  #scanRateZ = 0;
  #scanWithTransport: boolean;
  #scanPosition: ScanPosition | null = null;
  #modValues: ModSnapshot = zeroSnapshot();
  #previewing = false;
  #previewHeld: HeldPosition | null = null;
  // The worklet reports positions and modulation values more often than the page paints, and every notice sets
  // off the selection that follows the scan and every view drawing it: only the latest report of each kind is
  // applied, once an animation frame.
  #waitingPosition: ScanPosition | undefined;
  #waitingMod: ModSnapshot | undefined;
  #frameAsked = false;

  #ctx: EngineContext | undefined;
  #graph: GraphContext | undefined;
  #node: EngineNode | undefined;
  #creating: Promise<void> | undefined;
  /** The parameter values as last set by the document's side (sliders, scan rates). */
  #params = zeroParams();
  /** What the node's parameters should hold now: `#params`, or the preview's own values while one runs. */
  #live = zeroParams();
  #sent: Table & { n: number } = { frames: [], n: 0, rows: 0, layers: 1 };
  #pending: Table | undefined;
  #docTable: Table | undefined;
  /** The workers are making mip sets: the latest table waits here for them. */
  #awaitingSets: Table | undefined;
  #setsComing = false;
  #synth: SynthSettings | undefined;
  readonly #cache: MipCache;
  #transportNote: number | null = null;
  #previewNote: number | null = null;
  // A note pressed while the graph is being made waits for it. Each press of a note gets the next press number,
  // and a release remembers which press it ended and when, so that a waiting press can tell whether it was
  // released meanwhile (then it sounds for as long as it was held), pressed again (the later press carries on)
  // or ended by all notes off (then it never starts).
  #presses = new Map<number, number>();
  #pressCount = 0;
  #releasedAt = new Map<number, { press: number; at: number }>();
  #allReleases = 0;
  /** Notes wait for the page's first gesture before anything is made for them; see `requireGesture`. */
  #gestureNeeded = false;
  // Bumped by every preview start and stop, so a start that waited for the graph can tell it was overtaken.
  #previewTicket = 0;

  constructor(platform: AudioPlatform) {
    this.#platform = platform;
    this.#cache = new MipCache({
      fullBand: platform.isPluginHost,
      mipmapsInto: (frame, levels, out, offset) => platform.mipmapsInto(frame, levels, out, offset),
      mipLength: (n, level) => platform.mipLength(n, level),
    });
    this.#scanWithTransport = readScanWithTransport(platform);
    registerFrameHolder(this);
  }

  /** The tables the engine keeps and may read again: the last sent, the document's last, those waiting. */
  heldFrames(): (readonly Float32Array[] | undefined)[] {
    return [this.#sent.frames, this.#docTable?.frames, this.#pending?.frames, this.#awaitingSets?.frames, this.#cache.inWorkers];
  }

  // ── Observable fields ──

  subscribe(run: (state: AudioState) => void): () => void {
    this.#subscribers.add(run);
    run(this.state);
    return () => {
      this.#subscribers.delete(run);
    };
  }

  get state(): AudioState {
    return {
      running: this.#running,
      note: this.#note,
      held: this.#held,
      transport: this.#transport,
      scanning: this.#scanning,
      scanRate: this.#scanRate,
      scanRateY: this.#scanRateY,
      scanRateZ: this.#scanRateZ,
      scanWithTransport: this.#scanWithTransport,
      scanPosition: this.#scanPosition,
      modValues: this.#modValues,
      previewing: this.#previewing,
      previewHeld: this.#previewHeld,
    };
  }

  #changed(): void {
    if (this.#subscribers.size === 0) return;
    const state = this.state;
    for (const run of [...this.#subscribers]) run(state);
  }

  get running(): boolean {
    return this.#running;
  }
  get note(): number | null {
    return this.#note;
  }
  get held(): ReadonlySet<number> {
    return this.#held;
  }
  get transport(): boolean {
    return this.#transport;
  }
  get scanning(): boolean {
    return this.#scanning;
  }
  get scanWithTransport(): boolean {
    return this.#scanWithTransport;
  }
  /** The note the transport holds, or null while it is off. */
  get transportNote(): number | null {
    return this.#transport ? this.#transportNote : null;
  }
  get scanPosition(): ScanPosition | null {
    return this.#scanPosition;
  }
  get modValues(): ModSnapshot {
    return this.#modValues;
  }
  get previewing(): boolean {
    return this.#previewing;
  }
  get previewHeld(): HeldPosition | null {
    return this.#previewHeld;
  }

  /** The audition bar's chosen rates (Hz); the workspace turns them into `setScanRate` calls. */
  get scanRate(): number {
    return this.#scanRate;
  }
  set scanRate(v: number) {
    this.#scanRate = v;
    this.#changed();
  }
  get scanRateY(): number {
    return this.#scanRateY;
  }
  set scanRateY(v: number) {
    this.#scanRateY = v;
    this.#changed();
  }
  get scanRateZ(): number {
    return this.#scanRateZ;
  }
  set scanRateZ(v: number) {
    this.#scanRateZ = v;
    this.#changed();
  }

  /** The live value of one modulation source id ("lfo0", "env", "cc2", …); 0 when absent. */
  modValue(id: string): number {
    const m = this.#modValues;
    const indexed = indexedSource(id);
    if (indexed) return finite(m[indexed.list]?.[indexed.index]);
    return finite((m as unknown as Record<string, unknown>)[id]);
  }

  // ── The graph ──

  /** Makes the graph once; a failed attempt is forgotten so that the next call tries again. */
  ensure(): Promise<void> {
    this.#creating ??= this.#make().catch((error: unknown) => {
      this.#creating = undefined;
      throw error;
    });
    return this.#creating;
  }

  async #make(): Promise<void> {
    const platform = this.#platform;
    if (platform.isPluginHost) {
      const { ctx, node } = platform.hostProxy();
      this.#wire(ctx, node);
      return;
    }
    const ctx = platform.createContext(() => this.#wake());
    let node: GraphNode;
    try {
      await ctx.loadWorklet();
      ctx.createOutput(this.volume);
      node = ctx.createSynthNode(() => {
        platform.log('error', 'Wavetable worklet failed; restarting it');
        this.#restart(node);
      });
    } catch (error) {
      // A context left open holds the audio device and counts against the browser's limit of contexts.
      ctx.close().catch(() => {});
      throw error;
    }
    this.#graph = ctx;
    this.#wire(ctx, node);
  }

  #wake(): void {
    const ctx = this.#ctx;
    if (!ctx || ctx.state === 'running' || ctx.state === 'closed') return;
    if (this.#transport || this.#held.size > 0) ctx.resume().catch(() => {});
  }

  #wire(ctx: EngineContext, node: EngineNode): void {
    node.listen((report) => this.#report(report));
    this.#ctx = ctx;
    this.#node = node;
    this.#running = true;
    this.#changed();
    const pending = this.#pending;
    this.#pending = undefined;
    if (pending) this.#send(pending.frames, pending.rows, pending.layers);
    this.#setAllParams();
    if (this.#synth) this.#post({ type: 'synth', synth: this.#synth });
  }

  /** Replaces a node whose processor failed; the context, the gain and the sound's state stay. */
  #restart(failed: GraphNode): void {
    const graph = this.#graph;
    if (!graph || failed !== this.#node) return;
    failed.disconnect();
    const node: GraphNode = graph.createSynthNode(() => this.#restart(node));
    node.listen((report) => this.#report(report));
    this.#node = node;
    const last = this.#sent;
    this.#sent = { frames: [], n: 0, rows: 0, layers: 1 };
    if (last.frames.length > 0) this.#send(last.frames, last.rows, last.layers);
    this.#setAllParams();
    if (this.#synth) this.#post({ type: 'synth', synth: this.#synth });
    for (const note of this.#held) this.#post({ type: 'noteOn', note, velocity: defaultVelocity });
  }

  #report(report: unknown): void {
    if (!isRecordOrArray(report)) return;
    switch (report.type) {
      case 'position':
        this.#waitingPosition = { x: finite(report.x), y: finite(report.y), z: finite(report.z) };
        this.#applyReports();
        return;
      case 'mod': {
        const { type: _type, ...fields } = report;
        this.#waitingMod = { ...zeroSnapshot(), ...(fields as Partial<ModSnapshot>) };
        this.#applyReports();
        return;
      }
      case 'error':
        this.#platform.log('error', `Wavetable worklet error: ${String(report.message)}`);
        return;
      case 'released':
        if (Array.isArray(report.buffers)) for (const buffer of report.buffers) this.#cache.giveBack(buffer);
        return;
    }
  }

  /** Applies the waiting reports now, or at the next animation frame when the platform has one. */
  #applyReports(): void {
    const nextFrame = this.#platform.nextFrame;
    if (!nextFrame) {
      this.#takeReports();
      return;
    }
    if (this.#frameAsked) return;
    this.#frameAsked = true;
    nextFrame(() => {
      this.#frameAsked = false;
      this.#takeReports();
    });
  }

  #takeReports(): void {
    const position = this.#waitingPosition;
    const mod = this.#waitingMod;
    this.#waitingPosition = undefined;
    this.#waitingMod = undefined;
    if (!position && !mod) return;
    if (position) this.#scanPosition = position;
    if (mod) this.#modValues = mod;
    this.#changed();
  }

  /** The scan position set or cleared here: a report that waits for its frame is older, and is dropped. */
  #placeScan(position: ScanPosition | null): void {
    this.#waitingPosition = undefined;
    this.#scanPosition = position;
  }

  #post(message: WorkletMessage, transfer: Transferable[] = []): void {
    this.#node?.post(message, transfer);
  }

  // ── Parameters ──

  #param(name: SynthParameterName, value: number): void {
    this.#live[name] = value;
    const param = this.#node?.param(name);
    if (param) param.value = value;
  }

  #glide(name: SynthParameterName, value: number, timeConstant: number): void {
    this.#live[name] = value;
    const param = this.#node?.param(name);
    if (param && this.#ctx) param.setTargetAtTime(value, this.#ctx.currentTime, timeConstant);
  }

  #setAllParams(): void {
    for (const { name } of synthParameters) this.#param(name, this.#live[name]);
  }

  #setRates(x: number, y: number, z: number): void {
    this.#param('scanRate', x);
    this.#param('scanRateY', y);
    this.#param('scanRateZ', z);
  }

  #setPositionParam(name: 'position' | 'positionY' | 'positionZ', v: number): void {
    const value = clampFinite(v, 0, 1);
    this.#params[name] = value;
    this.#glide(name, value, glideSeconds);
  }

  setPosition(v: number): void {
    this.#setPositionParam('position', v);
  }
  setPositionY(v: number): void {
    this.#setPositionParam('positionY', v);
  }
  setPositionZ(v: number): void {
    this.#setPositionParam('positionZ', v);
  }

  /** The three scan rates in Hz; while a preview runs they are only kept for its end. */
  setScanRate(x: number, y = 0, z = 0): void {
    this.#params.scanRate = x;
    this.#params.scanRateY = y;
    this.#params.scanRateZ = z;
    if (this.#previewing) return;
    this.#setRates(x, y, z);
    if (x === 0 && y === 0 && z === 0 && (this.#scanPosition !== null || this.#waitingPosition)) {
      this.#placeScan(null);
      this.#changed();
    }
  }

  #scanFrom(): void {
    this.#post({ type: 'scanFrom', x: this.#params.position, y: this.#params.positionY, z: this.#params.positionZ });
  }

  async toggleScan(): Promise<void> {
    this.#scanning = !this.#scanning;
    const switchedOn = this.#scanning;
    this.#changed();
    await this.ensure();
    // The sweep starts where the position sliders stand, not where an earlier sweep stopped.
    if (switchedOn && this.#scanning) this.#scanFrom();
  }

  setScanWithTransport(v: boolean): void {
    this.#scanWithTransport = v;
    this.#changed();
    // A full or refused storage only loses the choice for the next run.
    writeStored(scanWithTransportKey, v ? 'true' : 'false', this.#platform.storage());
  }

  // ── Tables ──

  /**
   * The document's table. One with many frames new to the mip cache waits for the mip workers' sets (see
   * `useMipWorkers`), the latest table only, so that the page does not make them.
   */
  setTable(frames: readonly Float32Array[], rows = 1, layers = 1): void {
    const table = (this.#docTable = { frames, rows, layers });
    if (this.#setsComing) {
      this.#awaitingSets = table;
      return;
    }
    const coming = this.#cache.fromWorkers(frames);
    if (coming) {
      this.#setsComing = true;
      this.#awaitingSets = table;
      void coming.then(() => {
        this.#setsComing = false;
        const next = this.#awaitingSets;
        this.#awaitingSets = undefined;
        // Its own new frames, if many, wait for the workers again.
        if (next) this.setTable(next.frames, next.rows, next.layers);
      });
      return;
    }
    if (!this.#previewing) this.#send(frames, rows, layers);
  }

  /** The mip workers that make the sets of tables bringing many new frames, or none; see `MipCache.useWorkers`. */
  useMipWorkers(workers: MipSource | undefined): void {
    this.#cache.useWorkers(workers);
  }

  setSynth(settings: SynthSettings): void {
    this.#synth = settings;
    this.#post({ type: 'synth', synth: settings });
  }

  /** Whether the frame's mip set is ready, so that sending the frame costs no mip work. */
  hasMips(frame: Float32Array): boolean {
    return this.#cache.has(frame);
  }

  /** The bytes the mip cache keeps of buffers the synthesiser let go, for reuse (bounded; see mipCache.ts). */
  get mipRoomBytes(): number {
    return this.#cache.roomBytes;
  }

  #send(frames: readonly Float32Array[], rows: number, layers: number): void {
    if (!this.#node || frames.length === 0) {
      this.#pending = { frames, rows, layers };
      // Before the first note only the workers make sets: the prune waits until they would double what is kept.
      this.#cache.keepOnly(this.heldFrames(), false);
      return;
    }
    const n = frames[0].length;
    const last = this.#sent;
    let changedMany = true;
    if (n === last.n && frames.length === last.frames.length && rows === last.rows && layers === last.layers) {
      const indices: number[] = [];
      for (let i = 0; i < frames.length; i++) if (frames[i] !== last.frames[i]) indices.push(i);
      changedMany = indices.length > liveFrameLimit;
      if (indices.length === 1) {
        const [index] = indices;
        const mips = this.#cache.copyOf(frames[index]);
        this.#post({ type: 'frame', index, mips }, [mips.buffer]);
      } else if (indices.length > 1) {
        // One message for the lot: a message per frame costs the audio thread far more to unpack than to apply.
        const { setLength, mips, transfer } = this.#cache.pack(indices.map((i) => frames[i]));
        this.#post({ type: 'frames', indices: Int32Array.from(indices), setLength, mips }, transfer);
      }
    } else {
      const { levels, lengths } = this.#cache.levels(n);
      const { setLength, mips, transfer } = this.#cache.pack(frames);
      this.#post({ type: 'table', n, rows, layers, levels, lengths, setLength, mips }, transfer);
    }
    // The list itself is kept as it was sent: a caller that later edits its own list in place must not
    // make the comparison see those edits as already sent.
    this.#sent = { frames: [...frames], n, rows, layers };
    // The sets of frames no table here holds go back; a change of a few frames leaves that to a later send.
    this.#cache.keepOnly(this.heldFrames(), changedMany);
  }

  // ── Notes ──

  /**
   * Where audio may start only from a user's gesture (a plain browser), notes are dropped until `gesture` is
   * called: made before it, a context stays suspended and a note would come out at some later click instead.
   */
  requireGesture(): void {
    this.#gestureNeeded = true;
  }

  /** A gesture of the user's (a key, a press): notes may come from now on, and a suspended context resumes. */
  async gesture(): Promise<void> {
    this.#gestureNeeded = false;
    if (this.#ctx?.state === 'suspended') await this.#ctx.resume();
  }

  async noteOn(note: number, velocity = defaultVelocity): Promise<void> {
    if (this.#gestureNeeded) return;
    const press = ++this.#pressCount;
    this.#presses.set(note, press);
    const pressedAt = performance.now();
    const allReleases = this.#allReleases;
    await this.ensure();
    const ctx = this.#ctx;
    if (ctx && ctx.state === 'suspended') await ctx.resume();
    else if (ctx && ctx.state !== 'running' && ctx.state !== 'closed') ctx.resume().catch(() => {});
    // All notes were turned off while this one waited for the graph, or the same note was pressed again
    // meanwhile, and that later press is the one that carries on.
    if (this.#allReleases !== allReleases || this.#presses.get(note) !== press) return;
    this.#post({ type: 'noteOn', note, velocity });
    const released = this.#releasedAt.get(note);
    if (released?.press === press) {
      // Released while it waited (a quick tap on first use): it sounds for as long as it was held, then ends.
      const heldMs = Math.max(released.at - pressedAt, shortestNoteMs);
      setTimeout(() => {
        if (this.#presses.get(note) === press) this.#post({ type: 'noteOff', note });
      }, heldMs);
      return;
    }
    const held = new Set(this.#held);
    held.delete(note); // re-added last, so the newest note is the last one
    held.add(note);
    this.#held = held;
    this.#note = note;
    this.#changed();
  }

  noteOff(note?: number): void {
    if (note === undefined) {
      this.#post({ type: 'allOff' });
      this.#held = new Set();
      this.#allReleases++;
    } else {
      if (this.#transport && note === this.#transportNote) return;
      this.#post({ type: 'noteOff', note });
      const held = new Set(this.#held);
      held.delete(note);
      this.#held = held;
      const press = this.#presses.get(note);
      if (press !== undefined) this.#releasedAt.set(note, { press, at: performance.now() });
    }
    this.#note = [...this.#held].pop() ?? null;
    this.#changed();
  }

  async control(fields: ControlFields): Promise<void> {
    await this.ensure();
    this.#post({ type: 'control', ...fields });
  }

  // ── Transport ──

  async startTransport(note: number): Promise<void> {
    const previous = this.#transport ? this.#transportNote : null;
    this.#transportNote = note;
    this.#transport = true;
    this.#changed();
    try {
      await this.ensure();
      if (this.#scanWithTransport && this.#transport) {
        this.#scanFrom();
        this.#scanning = true;
        this.#changed();
      }
      await this.noteOn(note, defaultVelocity);
      if (previous !== null && previous !== note) this.noteOff(previous);
      // Stopped, or moved to another note, while this start waited: its own note must not keep sounding.
      if (!this.#transport || this.#transportNote !== note) this.noteOff(note);
    } catch (error) {
      this.#transport = false;
      if (this.#scanWithTransport) this.#scanning = false;
      this.#changed();
      throw error;
    }
  }

  stopTransport(): void {
    this.#transport = false;
    if (this.#scanWithTransport) this.#scanning = false;
    this.#changed();
    const note = this.#transportNote;
    this.#transportNote = null;
    if (note !== null) this.noteOff(note);
  }

  async toggleTransport(note: number): Promise<void> {
    if (this.#transport) {
      this.stopTransport();
      return;
    }
    try {
      await this.startTransport(note);
    } catch (error) {
      this.#platform.log('error', `Audio failed to start ${formatLogValue(error)}`);
    }
  }

  // ── Previews ──

  #previewRates(): void {
    this.#setRates(previewRateX, this.#sent.rows > 1 ? previewRateY : 0, 0);
  }

  #hold(position: HeldPosition): void {
    this.#setRates(0, 0, 0);
    this.#glide('position', clampFinite(position.x, 0, 1), previewGlideSeconds);
    this.#glide('positionY', clampFinite(position.y, 0, 1), previewGlideSeconds);
    this.#placeScan({ x: position.x, y: position.y, z: 0 });
    this.#changed();
  }

  /** Auditions a dialog's result in place of the document's table until `stopPreview`. */
  async startPreview(frames: readonly Float32Array[], rows: number, note: number): Promise<void> {
    const ticket = ++this.#previewTicket;
    await this.ensure();
    // A later start or a stop (the dialog closed) came while the graph was being made.
    if (ticket !== this.#previewTicket) return;
    this.#previewing = true;
    this.#changed();
    this.#send(frames, rows, 1);
    this.#glide('positionZ', 0, previewGlideSeconds);
    this.#previewRates();
    if (this.#previewHeld) this.#hold(this.#previewHeld);
    this.#previewNote = note;
    if (!this.#transport) await this.noteOn(note, defaultVelocity);
  }

  updatePreview(frames: readonly Float32Array[], rows: number): void {
    if (this.#previewing && frames.length > 0) this.#send(frames, rows, 1);
  }

  holdPreview(position: HeldPosition | null): void {
    this.#previewHeld = position;
    this.#changed();
    if (!this.#previewing) return;
    if (position) this.#hold(position);
    else this.#previewRates();
  }

  stopPreview(): void {
    this.#previewTicket++;
    if (!this.#previewing) return;
    this.#previewing = false;
    this.#previewHeld = null;
    this.#changed();
    if (!this.#transport && this.#previewNote !== null) this.noteOff(this.#previewNote);
    this.#previewNote = null;
    const p = this.#params;
    this.#setRates(p.scanRate, p.scanRateY, p.scanRateZ);
    if (p.scanRate === 0 && p.scanRateY === 0 && p.scanRateZ === 0 && (this.#scanPosition !== null || this.#waitingPosition)) {
      this.#placeScan(null);
      this.#changed();
    }
    this.#glide('position', p.position, previewGlideSeconds);
    this.#glide('positionY', p.positionY, previewGlideSeconds);
    this.#glide('positionZ', p.positionZ, previewGlideSeconds);
    const doc = this.#docTable;
    if (doc) this.#send(doc.frames, doc.rows, doc.layers);
  }
}

function readScanWithTransport(platform: AudioPlatform): boolean {
  return readStored(scanWithTransportKey, platform.storage()) !== 'false';
}
