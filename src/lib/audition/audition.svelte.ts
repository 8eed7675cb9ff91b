// The workspace's audition state and the wiring that keeps document, position, selection, settings and engine in step.
//
// `wireAudition` creates effects, so it is called while the workspace root is being set up, and they live as
// long as the root does. Everything runs on the page's main thread.
import { untrack } from 'svelte';
import { fromStore } from 'svelte/store';
import type { TableDocument } from '../document/tableDoc';
import { formatLogValue, log } from '../platform/logging';
import { isTextEntry } from '../shell/shortcuts';
import type { AudioEngine } from './audio';
import { nearestFrame, positionForSelection, type PositionTable } from './auditionPosition';
import { HeldNoteKeys, keyIdentity, noteOfKey } from './noteKeys';
import type { HostPositionRecord } from './pluginHostStart';
import { defaultOctave, octaveC, steppedOctave } from './octave';
import { MipPool } from './mipPool';
import { engineScanRates } from './scanRates';
import { TableFeed } from './tableFeed';
import type { SynthSettings } from './synthSettings';

/** The audition state of the workspace: not persisted, every start begins here. */
export class AuditionState {
  octave = $state(defaultOctave);
  position = $state(0);
  positionY = $state(0);
  positionZ = $state(0);
  /** The audition position and the selected frame move together. */
  follow = $state(true);
  /** The on-screen piano is shown. */
  keys = $state(false);
}

export interface AuditionWiring {
  engine: AudioEngine;
  doc: TableDocument;
  /** The page's deep-observable settings record. */
  synth: SynthSettings;
  pluginHost: boolean;
  /** The plugin host's audition position; its `version` counts the positions sent, 0 for none yet. */
  hostPosition?: HostPositionRecord;
  /** The positions that learned MIDI controls move; `n` counts the moves, 0 for none yet. */
  midiAxes?: Record<'x' | 'y' | 'z', { value: number; n: number }>;
}

const tableOf = (doc: TableDocument): PositionTable => ({ cols: doc.cols, rows: doc.rows, layers: doc.layers, layer: doc.layer });

/** A sound that could not start (no audio device, the worklet did not load) is logged; the next try may work. */
export const logAudioFailure = (error: unknown): void => log('error', `Audio failed to start ${formatLogValue(error)}`);

/** A note started from a key, the piano or MIDI; nothing waits for the audio graph. */
export function playNote(engine: AudioEngine, note: number, velocity?: number): void {
  engine.noteOn(note, velocity).catch(logAudioFailure);
}

/** Selects the frame nearest to the audition position on the axes given, when follow selection is on. */
export function followPosition(follow: boolean, doc: TableDocument, x: number, y: number, z?: number): void {
  if (follow) doc.select(nearestFrame(tableOf(doc), x, y, z));
}

/**
 * Gives the feed the document's table when a gesture ends. The release changes no frame, so the feed hears nothing of
 * it, and the last frames of a drag made at its release (a harmonics drag's or the slider's) would wait for the
 * moves' pause. It is the document's table, not the one the feed keeps waiting: the workspace feeds it from an
 * effect, which runs after the release's task, so what waits lacks the frames the release itself wrote, and the mip
 * workers' round for it would hold up the round for the finished table. Answers the stop function.
 */
export function sendAtGestureEnd(
  doc: Pick<TableDocument, 'passing' | 'frames' | 'rows' | 'layers'>,
  feed: Pick<TableFeed, 'update'>,
): () => void {
  let live = false;
  return doc.passing.field('liveChanged').subscribe((changed) => {
    if (live && !changed) feed.update(doc.frames, doc.rows, doc.layers);
    live = changed;
  });
}

export function wireAudition(audition: AuditionState, wiring: AuditionWiring): void {
  const { engine, doc, synth } = wiring;
  // It keeps nothing past the next notice: what it hands on, the feed holds and says so.
  const docState = fromStore(doc.passing);
  const engineState = fromStore(engine);

  // Each a derived value, so an effect reading it reruns only when that value itself changes, not on every
  // change of the document or the engine.
  const frames = $derived(docState.current.frames);
  const rows = $derived(docState.current.rows);
  const layers = $derived(docState.current.layers);
  const cols = $derived(docState.current.cols);
  const selected = $derived(docState.current.selected);
  const is2D = $derived(docState.current.is2D);
  const is3D = $derived(docState.current.is3D);
  const scanning = $derived(engineState.current.scanning);
  const scanRate = $derived(engineState.current.scanRate);
  const scanRateY = $derived(engineState.current.scanRateY);
  const scanRateZ = $derived(engineState.current.scanRateZ);
  const scanPosition = $derived(engineState.current.scanPosition);

  // While a gesture rewrites many frames the engine gets the table once the moves pause, and has the mip sets of
  // many new frames made by workers. The plugin host makes its own levels, so there no workers are needed.
  const mipPool = wiring.pluginHost || typeof Worker === 'undefined' ? undefined : new MipPool();
  engine.useMipWorkers(mipPool);
  const feed = new TableFeed(engine, () => doc.inGesture);
  $effect(() => feed.update(frames, rows, layers));
  $effect(() => sendAtGestureEnd(doc, feed));
  $effect(() => () => {
    feed.dispose();
    engine.useMipWorkers(undefined);
    mipPool?.dispose();
  });
  $effect(() => engine.setSynth($state.snapshot(synth) as SynthSettings));
  $effect(() => engine.setPosition(audition.position));
  $effect(() => engine.setPositionY(audition.positionY));
  $effect(() => engine.setPositionZ(layers > 1 ? audition.positionZ : 0));
  $effect(() => {
    const [x, y, z] = engineScanRates({ scanning, scanRate, scanRateY, scanRateZ }, { is2D, is3D });
    engine.setScanRate(x, y, z);
  });

  // Selection to position: a frame chosen elsewhere brings the position onto it, unless the position already
  // stands nearest to it (a slider drag that selected it keeps its fine value).
  $effect(() => {
    if (!audition.follow) return;
    const table = { cols, rows, layers, layer: doc.layer };
    const frame = selected;
    untrack(() => {
      const to = positionForSelection(table, frame, { x: audition.position, y: audition.positionY, z: audition.positionZ });
      if (!to) return;
      audition.position = to.x;
      audition.positionY = to.y;
      audition.positionZ = to.z;
    });
  });

  // Scan to selection: the selection follows the sweep.
  $effect(() => {
    const at = scanPosition;
    if (!at || !scanning || !audition.follow) return;
    untrack(() => {
      const frame = nearestFrame(tableOf(doc), at.x, at.y, at.z);
      if (frame !== doc.selected) doc.select(frame);
    });
  });

  // A learned control moves its axis at every update, also to the value it already has.
  const midiAxes = wiring.midiAxes;
  if (midiAxes) {
    $effect(() => {
      const { value, n } = midiAxes.x;
      if (n > 0) untrack(() => (audition.position = value));
    });
    $effect(() => {
      const { value, n } = midiAxes.y;
      if (n > 0) untrack(() => (audition.positionY = value));
    });
    $effect(() => {
      const { value, n } = midiAxes.z;
      if (n > 0) untrack(() => (audition.positionZ = value));
    });
  }

  const host = wiring.hostPosition;
  if (wiring.pluginHost && host) {
    $effect(() => {
      if (host.version === 0) return;
      const { x, y, z } = host;
      untrack(() => {
        audition.position = x;
        audition.positionY = y;
        audition.positionZ = z;
      });
    });
  }
}

/** The grid view's click or drag on a position: x and y move (z stays), and the selection follows. */
export function gridPosition(audition: AuditionState, doc: TableDocument, x: number, y: number): void {
  audition.position = x;
  audition.positionY = y;
  followPosition(audition.follow, doc, x, y);
}

/**
 * The computer keyboard's part of the audition: Space's transport, the octave keys and the note keys, as the
 * workspace's shortcut handler and its key-up and blur listeners hand them over.
 */
export class AuditionKeys {
  #held = new HeldNoteKeys();
  #audition: AuditionState;
  #engine: AudioEngine;

  #pluginHost: boolean;

  constructor(audition: AuditionState, engine: AudioEngine, pluginHost: boolean) {
    this.#audition = audition;
    this.#engine = engine;
    this.#pluginHost = pluginHost;
  }

  /** Space: the transport on or off at the C of the octave. */
  toggleTransport(): void {
    void this.#engine.toggleTransport(octaveC(this.#audition.octave));
  }

  shiftOctave(step: -1 | 1): void {
    this.#audition.octave = steppedOctave(this.#audition.octave, step);
  }

  /** A key down that reached the note keys: answers whether it is one. A repeat plays nothing, the key being held. */
  noteKey(event: KeyboardEvent): boolean {
    if (event.repeat) return noteOfKey(event.key, this.#audition.octave) !== undefined;
    const note = this.#held.press(keyIdentity(event), event.key, this.#audition.octave);
    if (note === undefined) return false;
    playNote(this.#engine, note);
    return true;
  }

  /**
   * The window's key up: a note key ends the note its own press started and no other; Space's release is
   * kept from a focused button, which would click on it after its press already toggled the transport.
   */
  keyUp(event: KeyboardEvent): void {
    if (this.#pluginHost) return;
    if (event.key === ' ' && !isTextEntry(event.target)) event.preventDefault();
    const note = this.#held.release(keyIdentity(event));
    if (note !== undefined) this.#engine.noteOff(note);
  }

  /** The window lost the focus: no key-up will come for the keys held now, so their notes end here. */
  releaseAll(): void {
    for (const note of this.#held.releaseAll()) this.#engine.noteOff(note);
  }
}
