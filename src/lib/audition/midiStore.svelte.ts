// The MIDI store: which inputs there are and which are listened to, the decoding of every message into notes
// and controls for the audio engine, and MIDI learn of the X, Y and Z positions.
//
// Everything runs on the page's main thread. `handle` runs to its end inside the event or message handler that
// delivers a message, and nothing it calls on the engine is waited for.
import { clamp01 } from '../platform/clamp';
import { readStored, writeStored } from '../platform/storage';
import type { ControlFields } from './audio';

export const midiChoiceKey = 'lumatrope.midi';
export const midiMapKey = 'lumatrope.midiMap';

export type MidiAxis = 'x' | 'y' | 'z';
export const midiAxes: readonly MidiAxis[] = ['x', 'y', 'z'];

/** A learned control: a controller number 0..127, or the pitch-bend wheel. */
export type MidiControl = { cc: number } | { bend: true };
export type MidiMap = Record<MidiAxis, MidiControl | null>;

/** An axis's last learned value, 0..1; `n` counts the updates, so an unchanged value is still seen as one. */
export interface MidiAxisValue {
  value: number;
  n: number;
}

export const sameControl = (a: MidiControl | null, b: MidiControl | null): boolean =>
  a !== null && b !== null && ('cc' in a ? 'cc' in b && a.cc === b.cc : 'bend' in b);

export const midiControlLabel = (control: MidiControl): string => ('cc' in control ? `CC ${control.cc}` : 'Bend');

/** What the store plays on; each call is made and left running. */
export interface MidiEngine {
  noteOn(note: number, velocity: number): void;
  /** Without a note: every note off. */
  noteOff(note?: number): void;
  control(fields: ControlFields): void;
}

/** The parts of the browser's MIDI access that the store uses. */
export interface BrowserMidiInput {
  readonly name?: string | null;
  onmidimessage: ((event: { readonly data: Uint8Array | null }) => void) | null;
}
export interface BrowserMidiAccess {
  readonly inputs: { values(): Iterable<BrowserMidiInput> };
  onstatechange: (() => void) | null;
}

export interface MidiPlatform {
  isNativeShell: boolean;
  /** The host's commands; a failure rejects with the host's text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => void>;
  /** The browser's MIDI access without SysEx, or undefined where the browser offers none. */
  requestAccess?: () => Promise<BrowserMidiAccess>;
  storage(): Storage | undefined;
  log(level: 'warn', text: string): void;
  engine: MidiEngine;
}

const noControls = (): MidiMap => ({ x: null, y: null, z: null });

function controlFrom(value: unknown): MidiControl | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (record.bend === true) return { bend: true };
  const cc = record.cc;
  // Anything else that was stored (hand-edited text, another program's) counts as no control.
  return typeof cc === 'number' && Number.isInteger(cc) && cc >= 0 && cc <= 127 ? { cc } : null;
}

/** The stored map; absent, unreadable, not JSON or no object gives no controls. */
export function parseMidiMap(text: string | null): MidiMap {
  if (text === null) return noControls();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return noControls();
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return noControls();
  const record = value as Record<string, unknown>;
  return { x: controlFrom(record.x), y: controlFrom(record.y), z: controlFrom(record.z) };
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** A host answer that should be a list of names; anything else lists nothing. */
const names = (answer: unknown): string[] => (Array.isArray(answer) ? answer.filter((n): n is string => typeof n === 'string') : []);

/** The value of a 14-bit pair: the most significant 7 bits, then the least. */
const fourteen = (msb: number, lsb: number): number => (msb * 128 + lsb) / 16383;

const isDataByte = (b: number | undefined): b is number => b !== undefined && Number.isInteger(b) && b >= 0 && b < 128;

export class MidiStore {
  inputs: string[] = $state([]);
  choice: string = $state('all');
  listening: string[] = $state([]);
  lastNote: number | null = $state(null);
  /** MIDI can work here; fixed for the page's life. */
  readonly available: boolean;
  error: string | null = $state(null);
  map: MidiMap = $state(noControls());
  learning: MidiAxis | null = $state(null);
  readonly axisValues: Record<MidiAxis, MidiAxisValue> = $state({
    x: { value: 0, n: 0 },
    y: { value: 0, n: 0 },
    z: { value: 0, n: 0 },
  });

  #platform: MidiPlatform;
  /** The last value of each controller 0..31: the most significant half of its 14-bit pair. */
  #memory = new Uint8Array(32);
  #access: BrowserMidiAccess | undefined;
  #unlisten: (() => void) | undefined;

  constructor(platform: MidiPlatform) {
    this.#platform = platform;
    this.available = platform.isNativeShell || platform.requestAccess !== undefined;
    this.choice = this.#read(midiChoiceKey) ?? 'all';
    this.map = parseMidiMap(this.#read(midiMapKey));
  }

  async start(): Promise<void> {
    if (!this.available) return;
    try {
      if (this.#platform.isNativeShell) {
        this.#unlisten ??= await this.#platform.listen('midi', (event) => {
          if (Array.isArray(event.payload)) this.handle(event.payload as number[]);
        });
      } else if (!this.#access && this.#platform.requestAccess) {
        const access = await this.#platform.requestAccess();
        this.#access = access;
        access.onstatechange = () => void this.refresh();
      }
      await this.refresh();
    } catch (e) {
      this.#fail(e);
    }
  }

  /** Lists the inputs again and listens to the chosen ones. Fails when a host command fails. */
  async refresh(): Promise<void> {
    this.error = null;
    if (this.#platform.isNativeShell) {
      const { invoke } = this.#platform;
      this.inputs = names(await invoke('midi_inputs'));
      if (this.choice === 'off') {
        await invoke('midi_stop');
        this.listening = [];
      } else {
        const wanted = this.choice === 'all' ? [] : [this.choice];
        this.listening = names(await invoke('midi_listen', { names: wanted }));
      }
    } else if (this.#access) {
      const inputs = [...this.#access.inputs.values()];
      const shown = inputs.map((input) => input.name || 'MIDI input');
      const listening: string[] = [];
      inputs.forEach((input, i) => {
        if (this.choice === 'all' || this.choice === shown[i]) {
          input.onmidimessage = (event) => {
            if (event.data && event.data.length > 0) this.handle(Array.from(event.data));
          };
          listening.push(shown[i]);
        } else {
          input.onmidimessage = null;
        }
      });
      this.inputs = shown;
      this.listening = listening;
    }
  }

  /**
   * A refresh the user asked for (the refresh button): its failure is shown in `error` and logged, since the
   * host may still be listening to the old set while the lists say otherwise.
   */
  async rescan(): Promise<void> {
    try {
      await this.refresh();
    } catch (e) {
      this.#fail(e);
    }
  }

  async choose(choice: string): Promise<void> {
    this.choice = choice;
    this.#write(midiChoiceKey, choice);
    await this.rescan();
  }

  /** Starts learning for the axis, or stops when that axis is already learning. */
  learn(axis: MidiAxis): void {
    this.learning = this.learning === axis ? null : axis;
  }

  unmap(axis: MidiAxis): void {
    this.map = { ...this.map, [axis]: null };
    this.#storeMap();
  }

  /** Decodes one message, status byte first. A message shorter than its status needs is ignored. */
  handle(bytes: ArrayLike<number>): void {
    const first = bytes[0];
    if (first === undefined || first < 0x80) return;
    const status = first & 0xf0;
    const [d1, d2] = [bytes[1], bytes[2]];
    const { engine } = this.#platform;
    if (status === 0xd0) {
      if (isDataByte(d1)) engine.control({ pressure: d1 / 127 });
      return;
    }
    if (!isDataByte(d1) || !isDataByte(d2)) return;
    switch (status) {
      case 0xb0:
        this.#controlChange(d1, d2);
        break;
      case 0xe0: {
        const value = d2 * 128 + d1;
        if (!this.#routeToAxes({ bend: true }, value / 16383)) engine.control({ bend: value / 8192 - 1 });
        break;
      }
      case 0x90:
        if (d2 > 0) {
          this.lastNote = d1;
          engine.noteOn(d1, d2 / 127);
        } else {
          engine.noteOff(d1);
        }
        break;
      case 0x80:
        engine.noteOff(d1);
        break;
      case 0xa0:
        // Polyphonic pressure moves the one pressure source; which key it came from is not used.
        engine.control({ pressure: d2 / 127 });
        break;
    }
  }

  #controlChange(d1: number, d2: number): void {
    const { engine } = this.#platform;
    // All sound off and all notes off: never learned.
    if (d1 === 120 || d1 === 123) {
      engine.noteOff();
      return;
    }
    const memory = this.#memory;
    // The low half of a pair whose high half drives an axis: the axis takes both halves.
    if (d1 >= 32 && d1 < 64 && this.#axisOf({ cc: d1 - 32 })) {
      this.#routeToAxes({ cc: d1 - 32 }, fourteen(memory[d1 - 32], d2));
      return;
    }
    if (d1 < 32) memory[d1] = d2;
    if (this.#routeToAxes({ cc: d1 }, d2 / 127)) return;
    if (d1 === 33) {
      const v = fourteen(memory[1], d2);
      engine.control({ cc: 1, value: v, wheel: v });
    } else if (d1 >= 32 && d1 < 64) {
      engine.control({ cc: d1 - 32, value: fourteen(memory[d1 - 32], d2) });
    } else {
      engine.control({ cc: d1, value: d2 / 127 });
    }
    if (d1 === 1) engine.control({ wheel: d2 / 127 });
  }

  #axisOf(control: MidiControl): MidiAxis | undefined {
    return midiAxes.find((axis) => sameControl(this.map[axis], control));
  }

  /** The one way a control reaches the axes: learning first, then every axis holding it takes the value. */
  #routeToAxes(control: MidiControl, value: number): boolean {
    const learning = this.learning;
    if (learning) {
      const map = { ...this.map };
      for (const axis of midiAxes) if (sameControl(map[axis], control)) map[axis] = null;
      map[learning] = control;
      this.map = map;
      this.learning = null;
      this.#storeMap();
    }
    let took = false;
    for (const axis of midiAxes) {
      if (!sameControl(this.map[axis], control)) continue;
      this.axisValues[axis] = { value: clamp01(value), n: this.axisValues[axis].n + 1 };
      took = true;
    }
    return took;
  }

  #fail(error: unknown): void {
    this.error = messageOf(error);
    this.#platform.log('warn', `MIDI unavailable: ${this.error}`);
  }

  #storeMap(): void {
    this.#write(midiMapKey, JSON.stringify(this.map));
  }

  #read(key: string): string | null {
    return readStored(key, this.#platform.storage());
  }

  /** A full or refused storage loses nothing now: the choice and the map still hold in memory. */
  #write(key: string, text: string): void {
    writeStored(key, text, this.#platform.storage());
  }
}
