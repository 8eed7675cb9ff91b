// The page's one observable synthesiser settings record, loaded from and saved to local storage.
import { copyDefaultSynthSettings, labelOfSource, loadSynthSettings, storeSynthSettings, type SynthSettings } from './synthSettings';

/** Editors assign its fields in place; every assignment at any depth is observable. */
export const synthSettings: SynthSettings = $state(loadSynthSettings());

/** Writes the current settings; called when an edit is finished, not during a drag. */
export function saveSynthSettings(): void {
  storeSynthSettings($state.snapshot(synthSettings) as SynthSettings);
}

/** Puts every field back to its default, the tempo and CC numbers included, and saves. */
export function resetSynthSettings(): void {
  const fresh = copyDefaultSynthSettings();
  synthSettings.adsr = fresh.adsr;
  synthSettings.adsr2 = fresh.adsr2;
  synthSettings.lfos = fresh.lfos;
  synthSettings.mod = fresh.mod;
  synthSettings.filter = fresh.filter;
  synthSettings.tempo = fresh.tempo;
  synthSettings.cc = fresh.cc;
  saveSynthSettings();
}

/** A source's label; CC A–C follow the configured CC numbers. */
export const modSourceLabel = (id: string): string => labelOfSource(id, synthSettings.cc);
