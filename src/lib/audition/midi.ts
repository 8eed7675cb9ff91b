// The page's one MIDI store, on the host bridge in the native shell or the browser's MIDI access elsewhere,
// playing the page's audio engine through the same path as the on-screen piano.
import { pageStorage } from '../platform/storage';
import { invoke, listen } from '../platform/host';
import { log } from '../platform/logging';
import { isNativeShell } from '../platform/platform';
import { logAudioFailure, playNote } from './audition.svelte';
import { audioEngine } from './browserAudio';
import { MidiStore, type BrowserMidiAccess, type MidiPlatform } from './midiStore.svelte';

export { midiControlLabel, type MidiAxis, type MidiControl } from './midiStore.svelte';

function browserAccess(): MidiPlatform['requestAccess'] {
  if (typeof navigator === 'undefined' || typeof navigator.requestMIDIAccess !== 'function') return undefined;
  // The real access object satisfies the store's narrower view of it.
  return () => navigator.requestMIDIAccess({ sysex: false }) as unknown as Promise<BrowserMidiAccess>;
}

export const midi = new MidiStore({
  isNativeShell,
  invoke: (cmd, args) => invoke(cmd, args),
  listen: (event, handler) => listen(event, handler),
  requestAccess: browserAccess(),
  storage: pageStorage,
  log: (level, text) => log(level, text),
  engine: {
    noteOn: (note, velocity) => playNote(audioEngine, note, velocity),
    noteOff: (note) => audioEngine.noteOff(note),
    control: (fields) => void audioEngine.control(fields).catch(logAudioFailure),
  },
});

/** Each axis's last value from a learned control, which the workspace's audition wiring follows. */
export const midiAxisValues = midi.axisValues;
