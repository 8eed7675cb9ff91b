// The one table document: frames, geometry, keyframes, selection, history and save state, observable.
//
// Assumptions every user relies on:
// - Frames are immutable once they are here, and so are the frames, keys and selection lists: every change
//   installs new ones. A frame object found again at the same index has the same samples, which is what the
//   audio engine's mip cache and the keyframe transitions key on. That holds for the current list only: a frame
//   that left it may have its memory written again by a gesture, so a value kept by a frame's identity is kept
//   through frame.ts.
// - A list that reached an observer who may keep it (`subscribe`, or a field store of `frames` or `current`) or
//   a snapshot (`capture`) is never written again: a gesture reuses memory only where `mayBeKept` says no. An
//   observer that keeps nothing it is given past the next notice says so by observing through `passing`.
// - The getters (`frames`, `current`, `state`) give the table for reading now and mark nothing as kept: during a
//   stroke what they return may be written by its next move. What is kept past the next notice comes from a
//   keeping subscription or `capture`.
// - Everything runs synchronously on the page's main thread. Observers hear of a change only once the
//   operation that made it has returned, so nobody sees a new frame list with an old shape; a value
//   assigned again (the same object) notifies nothing.
// - A live gesture never outlives a change it did not make: every operation that changes the table or its
//   selection first ends it through the ender it began with, so nothing writes from state taken before.
// - The document trusts its callers for frame lengths, one key flag per frame and the indices of its edits;
//   a selection request for a frame or line outside the table does nothing.
import { flattenFrames, resampleTable, splitFrames, interpolateFrames } from '../dsp/dsp';
import type { LibraryLocation } from './libraryLocation';
import { clamp } from '../platform/clamp';
import { formatLogValue, log } from '../platform/logging';
import type { Frame } from './frame';
import { cellCoords, fillFromKeys, noFramesMessage, resampleSequence, resizeGrid, type Cell } from './keyFill';
import { cellIndex } from './tableShape';

export type { Frame } from './frame';

/** The state that undo and redo put back. Lists are held by reference, never copied. */
export interface HistoryEntry {
  frames: readonly Frame[];
  keys: readonly boolean[];
  frameSize: number;
  selected: number;
  rows: number;
  layers: number;
}

/** A whole table with its history, as `capture` takes it and `restore` puts it back. */
export interface DocumentSnapshot extends HistoryEntry {
  name: string;
  origin: LibraryLocation | undefined;
  dirty: boolean;
  fresh: boolean;
  undo: readonly HistoryEntry[];
  redo: readonly HistoryEntry[];
}

export interface ApplyOptions {
  rows?: number;
  layers?: number;
  keys?: readonly boolean[];
  frameSize?: number;
  selected?: number;
}

export interface Modifiers {
  shiftKey?: boolean;
  metaKey?: boolean;
  ctrlKey?: boolean;
}

export type LineKind = 'layer' | 'row' | 'col';

/**
 * How a live gesture ends itself when the document is about to act on the table under it: exactly as its release
 * would (its `end`, or its `discard` when it changed nothing), and from then on it writes nothing until its pointer
 * is let go. Called at most once per `begin`.
 */
export type GestureEnder = () => void;

/** Everything observers see: the fields and the values derived from them. */
export interface TableState {
  name: string;
  frameSize: number;
  frames: readonly Frame[];
  rows: number;
  layers: number;
  keys: readonly boolean[];
  selected: number;
  selection: ReadonlySet<number>;
  canUndo: boolean;
  canRedo: boolean;
  dirty: boolean;
  origin: LibraryLocation | undefined;
  fresh: boolean;
  /** A live gesture runs and has changed the table: unsaved work before its release makes it `dirty`. */
  liveChanged: boolean;
  frameCount: number;
  cols: number;
  is2D: boolean;
  is3D: boolean;
  layerSize: number;
  layer: number;
  targets: readonly number[];
  multi: boolean;
  current: Frame | undefined;
}

/** The Svelte store contract. */
export interface Readable<T> {
  subscribe(run: (value: T) => void): () => void;
}

/** The document's notices for observers that keep nothing they are given past the next notice. */
export interface PassingObservers extends Readable<TableState> {
  field<K extends keyof TableState>(key: K): Readable<TableState[K]>;
}

export const maxHistory = 100;

const noSelection: ReadonlySet<number> = new Set<number>();

const morphRowMessage = 'Mark at least two keyframes (K) to morph between.';

const fillMessage = (count: number, rows: number, layers: number) => `${count} frames don't fill ${rows} rows × ${layers} layers`;

const isCount = (v: number) => Number.isInteger(v) && v >= 1;

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

const allFlags = (n: number, value: boolean): boolean[] => new Array<boolean>(n).fill(value);

const range = (from: number, to: number): number[] => Array.from({ length: to - from + 1 }, (_, k) => from + k);

/** Whether i names one of `count` things: a whole number from 0 to count − 1. */
const isIndex = (i: number, count: number) => Number.isInteger(i) && i >= 0 && i < count;

/**
 * Tells one observer. By the time observers hear of a change it is committed, so one that fails must not
 * turn the operation into a failure or keep the observers after it uninformed; its failure goes to the log.
 */
function notify(run: () => void): void {
  try {
    run();
  } catch (error) {
    log('error', `A table observer failed: ${formatLogValue(error)}`);
  }
}

type Fields = Pick<
  TableState,
  | 'name'
  | 'frameSize'
  | 'frames'
  | 'rows'
  | 'layers'
  | 'keys'
  | 'selected'
  | 'selection'
  | 'canUndo'
  | 'canRedo'
  | 'dirty'
  | 'origin'
  | 'fresh'
>;

export class TableDocument implements Readable<TableState> {
  /** Runs before `load` and `restore` replace the table, while every field still describes the old one. */
  beforeReplace: (() => void) | undefined = undefined;

  #s: Fields = {
    name: 'Untitled',
    frameSize: 2048,
    frames: [],
    rows: 1,
    layers: 1,
    keys: [],
    selected: 0,
    selection: noSelection,
    canUndo: false,
    canRedo: false,
    dirty: false,
    origin: undefined,
    fresh: false,
  };
  #undo: HistoryEntry[] = [];
  #redo: HistoryEntry[] = [];
  #gesture: HistoryEntry | undefined;
  #ender: GestureEnder | undefined;

  #published: TableState;
  #subscribers = new Set<(state: TableState) => void>();
  /** Observers subscribed now that may keep what they are given: while there is one, every list published is kept. */
  #keepers = 0;
  /** The frame lists that reached an observer that may keep them, or a snapshot. */
  #kept = new WeakSet<readonly Frame[]>();
  #fieldSubscribers = new Map<keyof TableState, Set<(value: never) => void>>();
  #depth = 0;
  #notifying = false;

  constructor() {
    this.#published = this.#derive(undefined);
  }

  // ---- observation ----

  /** Observes every change; the observer may keep whatever it is given, so those frames are never written again. */
  subscribe(run: (state: TableState) => void): () => void {
    return this.#observe(run, true);
  }

  /** One field or derived value as its own store: it notifies only when that value changes identity. */
  field<K extends keyof TableState>(key: K): Readable<TableState[K]> {
    return this.#field(key, key === 'frames' || key === 'current');
  }

  /**
   * The same notices for observers that keep nothing past the next one (a view that draws the current table,
   * a value derived from it): what they are given stays free for a gesture to reuse once it is replaced.
   */
  readonly passing: PassingObservers = {
    subscribe: (run) => this.#observe(run, false),
    field: (key) => this.#field(key, false),
  };

  /** Whether `frames` reached an observer that may keep it, or a snapshot: then it is never written again. */
  mayBeKept(frames: readonly Frame[]): boolean {
    return this.#kept.has(frames);
  }

  #observe(run: (state: TableState) => void, keeps: boolean): () => void {
    const own = (state: TableState) => run(state);
    this.#subscribers.add(own);
    return this.#held(
      keeps,
      () => run(this.#published),
      () => this.#subscribers.delete(own),
    );
  }

  #field<K extends keyof TableState>(key: K, keeps: boolean): Readable<TableState[K]> {
    return {
      subscribe: (run) => {
        const own = (value: TableState[K]) => run(value);
        let set = this.#fieldSubscribers.get(key);
        if (!set) this.#fieldSubscribers.set(key, (set = new Set()));
        set.add(own as (value: never) => void);
        return this.#held(
          keeps,
          () => run(this.#published[key]),
          () => set.delete(own as (value: never) => void),
        );
      },
    };
  }

  /** Counts a keeping observer for as long as it is subscribed; answers its unsubscribe, which may run twice. */
  #held(keeps: boolean, first: () => void, remove: () => void): () => void {
    if (keeps) {
      this.#keepers++;
      this.#kept.add(this.#published.frames);
    }
    let subscribed = true;
    first();
    return () => {
      if (!subscribed) return;
      subscribed = false;
      remove();
      if (keeps) this.#keepers--;
    };
  }

  /**
   * The last published state; unlike the getters it never shows an operation halfway. Like them it is for reading
   * now: during a stroke its frames may be written again by the next move. What is kept past the next notice comes
   * from a subscription or `capture`.
   */
  get state(): TableState {
    return this.#published;
  }

  #derive(prev: TableState | undefined): TableState {
    const s = this.#s;
    const frameCount = s.frames.length;
    const cols = frameCount / (s.rows * s.layers);
    const layerSize = cols * s.rows;
    // targets is a new list each time it is computed; carry the old one over so that its observers hear
    // of it only when the selection itself moved.
    const targets = prev && prev.selected === s.selected && prev.selection === s.selection ? prev.targets : this.#targetsOf(s);
    return {
      ...s,
      liveChanged: this.liveChanged,
      frameCount,
      cols,
      is2D: s.rows > 1 || s.layers > 1,
      is3D: s.layers > 1,
      layerSize,
      layer: layerSize > 0 ? Math.floor(s.selected / layerSize) : 0,
      targets,
      multi: s.selection.size > 0 && targets.length > 1,
      current: s.frames[s.selected],
    };
  }

  /** Runs an operation and publishes once it has finished, however deeply operations nest. */
  #batch<T>(operation: () => T): T {
    this.#depth++;
    try {
      return operation();
    } finally {
      this.#depth--;
      if (this.#depth === 0) this.#publish();
    }
  }

  #publish(): void {
    // An observer that changes the document from its callback lands here again; the loop below picks its
    // change up once the current round is done, so rounds never interleave.
    if (this.#notifying) return;
    this.#notifying = true;
    try {
      for (;;) {
        const prev = this.#published;
        const next = this.#derive(prev);
        const changed = (Object.keys(next) as (keyof TableState)[]).filter((k) => !Object.is(prev[k], next[k]));
        if (changed.length === 0) return;
        this.#published = next;
        if (this.#keepers > 0) this.#kept.add(next.frames);
        for (const key of changed) {
          for (const run of [...(this.#fieldSubscribers.get(key) ?? [])]) notify(() => run(next[key] as never));
        }
        for (const run of [...this.#subscribers]) notify(() => run(next));
      }
    } finally {
      this.#notifying = false;
    }
  }

  #set(patch: Partial<Fields>): void {
    this.#batch(() => {
      this.#s = { ...this.#s, ...patch };
    });
  }

  // ---- fields ----

  get name(): string {
    return this.#s.name;
  }
  set name(value: string) {
    this.#set({ name: value });
  }
  get fresh(): boolean {
    return this.#s.fresh;
  }
  set fresh(value: boolean) {
    this.#set({ fresh: value });
  }
  get origin(): LibraryLocation | undefined {
    return this.#s.origin;
  }
  set origin(value: LibraryLocation | undefined) {
    this.#set({ origin: value });
  }
  get frameSize(): number {
    return this.#s.frameSize;
  }
  /**
   * The frames as they stand, for reading now. A stroke may write these frames again with its next move, so a
   * reader that keeps them past the next notice takes them from a subscription or `capture` instead.
   */
  get frames(): readonly Frame[] {
    return this.#s.frames;
  }
  get rows(): number {
    return this.#s.rows;
  }
  get layers(): number {
    return this.#s.layers;
  }
  get keys(): readonly boolean[] {
    return this.#s.keys;
  }
  get selected(): number {
    return this.#s.selected;
  }
  get selection(): ReadonlySet<number> {
    return this.#s.selection;
  }
  get canUndo(): boolean {
    return this.#s.canUndo;
  }
  get canRedo(): boolean {
    return this.#s.canRedo;
  }
  get dirty(): boolean {
    return this.#s.dirty;
  }

  // ---- derived values, computed when read ----

  get frameCount(): number {
    return this.#s.frames.length;
  }
  get cols(): number {
    return this.frameCount / (this.rows * this.layers);
  }
  get is2D(): boolean {
    return this.rows > 1 || this.layers > 1;
  }
  get is3D(): boolean {
    return this.layers > 1;
  }
  get layerSize(): number {
    return this.cols * this.rows;
  }
  get layer(): number {
    const size = this.layerSize;
    return size > 0 ? Math.floor(this.selected / size) : 0;
  }
  get targets(): number[] {
    return this.#targetsOf(this.#s);
  }
  get multi(): boolean {
    return this.selection.size > 0 && this.targets.length > 1;
  }
  /** The selected frame, for reading now: like `frames`, it is not to be kept past the next notice. */
  get current(): Frame | undefined {
    return this.frames[this.selected];
  }
  get liveChanged(): boolean {
    const entry = this.#gesture;
    const s = this.#s;
    return entry !== undefined && (entry.frames !== s.frames || entry.keys !== s.keys || entry.frameSize !== s.frameSize);
  }

  #targetsOf(s: Fields): number[] {
    const all = new Set(s.selection);
    all.add(s.selected);
    return [...all].sort((p, q) => p - q);
  }

  cell(i = this.selected): Cell {
    return cellCoords(i, this.cols, this.rows);
  }

  index(x: number, y: number, z = this.layer): number {
    return cellIndex(x, y, z, this.cols, this.rows);
  }

  // ---- selection ----

  select(i: number): void {
    this.#settle();
    this.#set({ selected: clamp(i, 0, this.frameCount - 1), selection: noSelection });
  }

  selectWith(i: number, mods: Modifiers): void {
    this.#settle();
    // A range or toggle towards a frame that does not exist would put indices outside the table into the
    // selection; a plain click is a `select`, which clamps.
    if ((mods.shiftKey || mods.ctrlKey || mods.metaKey) && !isIndex(i, this.frameCount)) return;
    if (mods.shiftKey) {
      const from = Math.min(this.selected, i);
      this.#set({ selection: new Set(range(from, Math.max(this.selected, i))) });
    } else if (mods.ctrlKey || mods.metaKey) {
      // The current frame never leaves the selection this way: control-clicking it keeps it selected.
      const next = new Set(this.selection);
      next.add(this.selected);
      if (next.has(i) && i !== this.selected) next.delete(i);
      else next.add(i);
      this.#set({ selection: next });
    } else {
      this.select(i);
    }
  }

  selectAll(): void {
    this.#settle();
    this.#set({ selection: new Set(range(0, this.frameCount - 1)) });
  }

  /** How many lines of a kind the table has: its layers, its rows per layer or its columns. */
  #lineCount(kind: LineKind): number {
    return kind === 'layer' ? this.layers : kind === 'row' ? this.rows : this.cols;
  }

  /** The indices of one line; a line outside the table has none. */
  lineCells(kind: LineKind, n: number): number[] {
    if (!isIndex(n, this.#lineCount(kind))) return [];
    if (kind === 'layer') return range(n * this.layerSize, n * this.layerSize + this.layerSize - 1);
    if (kind === 'row') return range(0, this.cols - 1).map((x) => this.index(x, n));
    return range(0, this.rows - 1).map((y) => this.index(n, y));
  }

  selectLine(kind: LineKind, n: number, mods: Modifiers = {}): void {
    this.#settle();
    if (!isIndex(n, this.#lineCount(kind))) return;
    this.#batch(() => {
      const here = this.cell();
      const c = kind === 'row' ? here.y : kind === 'col' ? here.x : here.z;
      const cells = mods.shiftKey
        ? range(Math.min(c, n), Math.max(c, n)).flatMap((line) => this.lineCells(kind, line))
        : this.lineCells(kind, n);
      let s: Set<number>;
      if (mods.ctrlKey || mods.metaKey) {
        s = new Set(this.targets);
        if (cells.every((i) => s.has(i))) for (const i of cells) s.delete(i);
        else for (const i of cells) s.add(i);
        if (s.size === 0) {
          this.select(this.selected);
          return;
        }
      } else {
        s = new Set(cells);
      }
      const selected = s.has(this.selected) ? this.selected : Math.min(...s);
      this.#set({ selected, selection: s });
    });
  }

  selectLayer(z: number): void {
    this.#settle();
    const { x, y } = this.cell();
    this.select(this.index(x, y, clamp(z, 0, this.layers - 1)));
  }

  // ---- commits ----

  #entry(): HistoryEntry {
    const { frames, keys, frameSize, selected, rows, layers } = this.#s;
    return { frames, keys, frameSize, selected, rows, layers };
  }

  #push(entry: HistoryEntry): void {
    const undo = [...this.#undo, entry];
    // The 101st step forgets the first.
    if (undo.length > maxHistory) undo.shift();
    this.#undo = undo;
    this.#redo = [];
    this.#set({ canUndo: true, canRedo: false, dirty: true, fresh: false });
  }

  /** The one commit: installs a frames list (with shape, keys, size and current frame) as one undo step. */
  apply(frames: readonly Frame[], options: ApplyOptions = {}): void {
    this.#settle();
    if (frames.length === 0) return;
    const count = frames.length;
    const rows = options.rows ?? this.rows;
    const layers = options.layers ?? this.layers;
    if (!isCount(rows) || !isCount(layers) || count % (rows * layers) !== 0) {
      throw new Error(fillMessage(count, rows, layers));
    }
    this.#batch(() => {
      this.#push(this.#entry());
      const old = this.#s;
      // Flags follow their index. With an unchanged count that is the current list itself, which spares
      // the observers of keys a change that is none.
      const keys =
        options.keys ?? (count === old.keys.length ? old.keys : Array.from({ length: count }, (_, i) => old.keys[i] ?? false));
      this.#set({
        // Indices of a kept selection may now name other cells; that is what a reshape means.
        selection: count !== old.frames.length ? noSelection : old.selection,
        rows,
        layers,
        frames,
        keys,
        frameSize: options.frameSize ?? frames[0].length,
        selected: clamp(options.selected ?? old.selected, 0, count - 1),
      });
    });
  }

  setFrame(i: number, frame: Frame): void {
    this.#settle();
    const frames = this.frames.slice();
    frames[i] = frame;
    this.apply(frames);
  }

  insert(p: number, frames: readonly Frame[], select = true): void {
    this.#settle();
    if (this.is2D || frames.length === 0) return;
    const list = [...this.frames.slice(0, p), ...frames, ...this.frames.slice(p)];
    const keys = [...this.keys.slice(0, p), ...allFlags(frames.length, false), ...this.keys.slice(p)];
    this.apply(list, { keys, selected: select ? p : this.selected });
  }

  duplicate(i: number): void {
    this.#settle();
    if (this.is2D) return;
    const list = this.frames.slice();
    const keys = this.keys.slice();
    list.splice(i + 1, 0, new Float32Array(this.frames[i]));
    keys.splice(i + 1, 0, this.keys[i]);
    this.apply(list, { keys, selected: i + 1 });
  }

  remove(i: number): void {
    this.#settle();
    if (this.is2D || this.frameCount <= 1) return;
    const list = this.frames.filter((_, j) => j !== i);
    const keys = this.keys.filter((_, j) => j !== i);
    this.apply(list, { keys, selected: Math.min(i, list.length - 1) });
  }

  move(f: number, t: number): void {
    this.#settle();
    if (this.is2D || t < 0 || t >= this.frameCount || t === f) return;
    const list = this.frames.slice();
    const keys = this.keys.slice();
    const [frame] = list.splice(f, 1);
    const [key] = keys.splice(f, 1);
    list.splice(t, 0, frame);
    keys.splice(t, 0, key);
    this.apply(list, { keys, selected: t });
  }

  reverseOrder(): void {
    this.#settle();
    if (this.is2D) return;
    this.apply(this.frames.slice().reverse(), {
      keys: this.keys.slice().reverse(),
      selected: this.frameCount - 1 - this.selected,
    });
  }

  toggleKey(i: number): void {
    this.#settle();
    const keys = this.keys.slice();
    keys[i] = !keys[i];
    this.apply(this.frames, { keys });
  }

  clearKeys(): void {
    this.#settle();
    this.apply(this.frames, { keys: allFlags(this.frameCount, false) });
  }

  keyCorners(): void {
    this.#settle();
    const ends = (n: number) => [...new Set([0, n - 1])];
    const corners = new Set<number>();
    for (const z of ends(this.layers)) {
      for (const y of ends(this.rows)) for (const x of ends(this.cols)) corners.add(this.index(x, y, z));
    }
    this.apply(this.frames, { keys: this.keys.map((key, i) => key || corners.has(i)) });
  }

  /** Runs fn over the flat table; its output is cut into frames of s samples (a partial tail dropped). */
  transform(fn: (flat: Float32Array, frameSize: number) => Float32Array, s = this.frameSize): void {
    this.#settle();
    this.apply(splitFrames(fn(flattenFrames(this.frames), this.frameSize), s), { frameSize: s });
  }

  transformFrame(fn: (frame: Frame, index: number) => Frame): void {
    this.#settle();
    const list = this.frames.slice();
    for (const i of this.targets) list[i] = fn(this.frames[i], i);
    this.apply(list);
  }

  resampleTo(s: number): void {
    this.#settle();
    if (s === this.frameSize) return;
    this.transform((flat, frameSize) => resampleTable(flat, frameSize, s), s);
  }

  /** Rebuilds the frames between keyframes; returns the failure's text, or none when it worked. */
  morphBetweenKeys(spectral: boolean): string | undefined {
    this.#settle();
    try {
      if (this.is2D) {
        this.apply(fillFromKeys(this.frames, this.keys, this.cols, spectral, this.rows, true), { keys: this.keys });
        return undefined;
      }
      const keyed = this.keys.flatMap((key, i) => (key ? [i] : []));
      if (keyed.length < 2) return morphRowMessage;
      const list = this.frames.slice();
      for (let j = 0; j + 1 < keyed.length; j++) {
        const a = keyed[j];
        const b = keyed[j + 1];
        if (b - a - 1 === 0) continue;
        const flat = interpolateFrames(this.frames[a], this.frames[b], b - a - 1, spectral);
        const between = splitFrames(flat, this.frameSize);
        between.forEach((frame, k) => {
          list[a + 1 + k] = frame;
        });
      }
      this.apply(list);
      return undefined;
    } catch (error) {
      return messageOf(error);
    }
  }

  /** Brings the table to a new shape; returns the failure's text, or none when it worked. */
  resize(cols: number, rows: number, spectral: boolean, layers = 1): string | undefined {
    this.#settle();
    if (cols === this.cols && rows === this.rows && layers === this.layers) return undefined;
    // No shape has a fractional or missing count (NaN from an emptied number field, say); resampling to one
    // would commit a step that changes nothing, or a table of some rounded size.
    if (![cols, rows, layers].every(Number.isInteger)) return undefined;
    try {
      // Checked here because a grid rescaled to no cells would otherwise fail with a misleading text.
      if (cols < 1 || rows < 1 || layers < 1) throw new Error(noFramesMessage);
      const n = cols * rows * layers;
      const toRow = rows === 1 && layers === 1;
      const fromRow = !this.is2D;
      if (n === this.frameCount && (toRow || fromRow)) {
        // Rewrapping keeps every frame and flag where it is in index order.
        this.apply(this.frames, { rows, layers, keys: this.keys, selected: this.selected });
        return undefined;
      }
      if (toRow || fromRow) {
        const run = resampleSequence(this.frames, this.keys, n, spectral);
        this.apply(run.frames, { keys: run.keys, rows, layers, selected: 0 });
        return undefined;
      }
      let frames: readonly Frame[] = this.frames;
      let keys: readonly boolean[] = this.keys;
      if (cols !== this.cols || rows !== this.rows) {
        const size = this.layerSize;
        const nextFrames: Frame[] = [];
        const nextKeys: boolean[] = [];
        for (let z = 0; z < this.layers; z++) {
          const layerFrames = frames.slice(z * size, (z + 1) * size);
          const layerKeys = keys.slice(z * size, (z + 1) * size);
          const keyed = layerKeys.filter(Boolean).length >= 2;
          const g = resizeGrid(layerFrames, keyed ? layerKeys : allFlags(size, true), this.cols, this.rows, cols, rows, spectral);
          nextFrames.push(...g.frames);
          nextKeys.push(...(keyed ? g.keys : allFlags(g.keys.length, false)));
        }
        frames = nextFrames;
        keys = nextKeys;
      }
      if (layers !== this.layers) {
        const size = cols * rows;
        const nextFrames = new Array<Frame>(size * layers);
        const nextKeys = new Array<boolean>(size * layers);
        for (let c = 0; c < size; c++) {
          const along = range(0, this.layers - 1).map((z) => z * size + c);
          const s = resampleSequence(
            along.map((i) => frames[i]),
            along.map((i) => keys[i]),
            layers,
            spectral,
          );
          s.frames.forEach((frame, z) => {
            nextFrames[z * size + c] = frame;
            nextKeys[z * size + c] = s.keys[z];
          });
        }
        frames = nextFrames;
        keys = nextKeys;
      }
      this.apply(frames, { keys, rows, layers, selected: 0 });
      return undefined;
    } catch (error) {
      return messageOf(error);
    }
  }

  // ---- live gestures ----

  /**
   * Starts a live gesture, or goes on with the one that runs when it is the same ender's (or neither has one). A
   * gesture with another ender is ended first: two gestures never share a snapshot.
   */
  begin(ender?: GestureEnder): void {
    if (this.#gesture && this.#ender !== ender) this.#settle();
    this.#gesture ??= this.#entry();
    this.#ender = ender;
  }

  /**
   * Ends the live gesture, if one runs, before an operation acts on the table: the gesture's own ender records its
   * step, so the operation works on the gesture's result, and undo and redo find it as one step of its own. A
   * gesture begun without an ender, or whose ender left it open, is recorded here when it changed the table.
   */
  #settle(): void {
    if (!this.#gesture) return;
    const ender = this.#ender;
    this.#ender = undefined;
    if (ender) {
      try {
        ender();
      } catch (error) {
        log('error', `A gesture failed to end: ${formatLogValue(error)}`);
      }
    }
    if (this.liveChanged) this.end();
    else this.discard();
  }

  /** Whether a live gesture runs: begun, and neither ended nor discarded. */
  get inGesture(): boolean {
    return this.#gesture !== undefined;
  }

  setFrameLive(i: number, frame: Frame): void {
    const frames = this.frames.slice();
    frames[i] = frame;
    this.#set({ frames });
  }

  /** Replaces the given indices live; a Map or any list of [index, frame] pairs will do. */
  setFramesLive(changes: Iterable<readonly [number, Frame]>): void {
    const frames = this.frames.slice();
    for (const [i, frame] of changes) frames[i] = frame;
    this.#set({ frames });
  }

  end(): void {
    const entry = this.#gesture;
    if (!entry) return;
    this.#gesture = undefined;
    this.#ender = undefined;
    this.#push(entry);
  }

  discard(): void {
    // Published: a gesture that put its frames back was unsaved work until now.
    this.#batch(() => {
      this.#gesture = undefined;
      this.#ender = undefined;
    });
  }

  // ---- history ----

  #putBack(entry: HistoryEntry): void {
    const countChanged = entry.frames.length !== this.frameCount;
    this.#set({
      frames: entry.frames,
      keys: entry.keys,
      frameSize: entry.frameSize,
      rows: entry.rows,
      layers: entry.layers,
      selected: clamp(entry.selected, 0, entry.frames.length - 1),
      selection: countChanged ? noSelection : this.selection,
    });
  }

  undo(): void {
    this.#settle();
    const entry = this.#undo.at(-1);
    if (!entry) return;
    this.#batch(() => {
      this.#undo = this.#undo.slice(0, -1);
      this.#redo = [...this.#redo, this.#entry()];
      this.#putBack(entry);
      this.#set({ canUndo: this.#undo.length > 0, canRedo: true });
    });
  }

  redo(): void {
    this.#settle();
    const entry = this.#redo.at(-1);
    if (!entry) return;
    this.#batch(() => {
      this.#redo = this.#redo.slice(0, -1);
      this.#undo = [...this.#undo, this.#entry()];
      this.#putBack(entry);
      this.#set({ canUndo: true, canRedo: this.#redo.length > 0 });
    });
  }

  // ---- whole table ----

  /**
   * Replaces the table with a fresh history. A layer count that does not fit falls back to one layer; no
   * frames, or rows that do not divide the frames, are refused before anything (the hook included) runs.
   */
  load(name: string, frames: readonly Frame[], keys?: readonly boolean[], rows = 1, layers = 1): void {
    if (frames.length === 0) throw new Error(noFramesMessage);
    const fitLayers = isCount(layers) && frames.length % (rows * layers) === 0 ? layers : 1;
    if (!isCount(rows) || frames.length % rows !== 0) throw new Error(fillMessage(frames.length, rows, fitLayers));
    // Before the hook: a stroke cut off by the new table is unsaved work that the drafts must see.
    this.#settle();
    this.beforeReplace?.();
    this.#batch(() => {
      this.#undo = [];
      this.#redo = [];
      this.#s = {
        ...this.#s,
        fresh: false,
        canUndo: false,
        canRedo: false,
        name,
        origin: undefined,
        selection: noSelection,
        frames,
        rows,
        layers: fitLayers,
        keys: keys ?? allFlags(frames.length, false),
        frameSize: frames[0].length,
        selected: 0,
        dirty: false,
      };
    });
  }

  capture(): DocumentSnapshot {
    const { name, frames, keys, frameSize, rows, layers, selected, origin, dirty, fresh } = this.#s;
    this.#kept.add(frames);
    return {
      name,
      frames,
      keys,
      frameSize,
      rows,
      layers,
      selected,
      origin,
      dirty,
      fresh,
      undo: this.#undo.slice(),
      redo: this.#redo.slice(),
    };
  }

  /** Puts a captured table back, history included. A snapshot of an empty or misshapen table is refused. */
  restore(snapshot: DocumentSnapshot): void {
    const count = snapshot.frames.length;
    if (count === 0) throw new Error(noFramesMessage);
    if (!isCount(snapshot.rows) || !isCount(snapshot.layers) || count % (snapshot.rows * snapshot.layers) !== 0) {
      throw new Error(fillMessage(count, snapshot.rows, snapshot.layers));
    }
    this.#settle();
    this.beforeReplace?.();
    this.#batch(() => {
      this.#undo = snapshot.undo.slice();
      this.#redo = snapshot.redo.slice();
      this.#s = {
        ...this.#s,
        selection: noSelection,
        name: snapshot.name,
        frames: snapshot.frames,
        keys: snapshot.keys,
        frameSize: snapshot.frameSize,
        rows: snapshot.rows,
        layers: snapshot.layers,
        selected: Math.min(snapshot.selected, count - 1),
        origin: snapshot.origin,
        dirty: snapshot.dirty,
        fresh: snapshot.fresh,
        canUndo: this.#undo.length > 0,
        canRedo: this.#redo.length > 0,
      };
    });
  }

  markSaved(location: LibraryLocation): void {
    this.#set({ origin: location, dirty: false });
  }
}

/** The page's one table document. */
export const tableDoc = new TableDocument();

/** The page's document as its views observe it: each draws the current table and keeps nothing past the next notice. */
export const tableView = tableDoc.passing;
