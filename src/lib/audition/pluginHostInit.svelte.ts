// The plugin-host start as the page runs it, and the two records the workspace root reads from it.
import { tableDoc } from '../document/tableDoc';
import { log } from '../platform/logging';
import { isPluginHost } from '../platform/platform';
import { pluginChannel } from '../platform/pluginHost';
import { audioEngine } from './browserAudio';
import { startPluginHost, type HostErrorRecord, type HostPositionRecord } from './pluginHostStart';
import { synthSettings } from './synthSettings.svelte';
import type { SynthSettings } from './synthSettings';

export const hostPosition: HostPositionRecord = $state({ x: 0, y: 0, z: 0, version: 0 });

export const hostError: HostErrorRecord = $state({ message: '', version: 0 });

/** Called once by the start-up; does nothing outside a plugin host. The settings are not stored here. */
export function pluginHostInit(): void {
  if (!isPluginHost) return;
  startPluginHost({
    channel: pluginChannel,
    doc: tableDoc,
    settings: {
      read: () => $state.snapshot(synthSettings) as SynthSettings,
      assign: (next) => {
        synthSettings.adsr = next.adsr;
        synthSettings.adsr2 = next.adsr2;
        synthSettings.lfos = next.lfos;
        synthSettings.mod = next.mod;
        synthSettings.filter = next.filter;
        synthSettings.tempo = next.tempo;
        synthSettings.cc = next.cc;
      },
    },
    engine: audioEngine,
    hostPosition,
    hostError,
    setInterval: (run, ms) => setInterval(run, ms),
    log,
  });
}
