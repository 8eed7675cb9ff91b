// The page's start inside an audio-plugin host: the host's table, settings, position and errors in, the
// table's name, a steady tick and readiness out.
import { decodeHostTable } from '../platform/hostTable';
import type { PluginChannel } from '../platform/pluginHost';
import type { EncodedTable, HostMessages } from '../platform/pluginMessages';
import type { TableDocument } from '../document/tableDoc';
import { hostSynthSettings } from './hostSynthSettings';
import type { SynthSettings } from './synthSettings';

export const hostTickMs = 33;

export interface HostPositionRecord {
  x: number;
  y: number;
  z: number;
  /** 0 until the host sends a position, then one more per position. */
  version: number;
}

export interface HostErrorRecord {
  message: string;
  version: number;
}

export interface PluginHostStartDeps {
  channel: Pick<PluginChannel, 'onHostMessage' | 'hostSend' | 'enableLive' | 'rememberHostState'>;
  doc: Pick<TableDocument, 'load' | 'fresh' | 'field'>;
  /** The current settings as a plain record, and the one place that takes new ones. */
  settings: { read(): SynthSettings; assign(next: SynthSettings): void };
  engine: { ensure(): Promise<unknown> };
  hostPosition: HostPositionRecord;
  hostError: HostErrorRecord;
  setInterval(run: () => void, ms: number): unknown;
  log(level: 'info' | 'warn' | 'error', text: string): void;
}

/** Shown to the user and logged whole: the host's own errors, and a host's table that cannot become the document. */
function report(deps: PluginHostStartDeps, message: string): void {
  deps.log('error', message);
  deps.hostError.message = message;
  deps.hostError.version++;
}

/**
 * The host's table replaces the document only when it is whole (see `decodeHostTable`). Anything else is
 * shown to the user and fails the plugin host's call with the same text, and the document stays as it is.
 */
function loadHostTable(deps: PluginHostStartDeps, name: string, table: EncodedTable): void {
  let decoded;
  try {
    decoded = decodeHostTable(table);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    report(deps, message);
    throw new Error(message);
  }
  deps.doc.load(name, decoded.frames, undefined, decoded.rows, decoded.layers);
  deps.doc.fresh = false;
}

function applyHostParams(deps: PluginHostStartDeps, message: HostMessages['params'] | HostMessages['init']): void {
  // The merged settings are what the page now holds, so they are what the host must not be sent back.
  const synth = message.synth === undefined ? undefined : hostSynthSettings(deps.settings.read(), message.synth);
  deps.channel.rememberHostState({ synth, position: message.position });
  if (synth) deps.settings.assign(synth);
  const [x, y, z] = message.position;
  deps.hostPosition.x = x;
  deps.hostPosition.y = y;
  deps.hostPosition.z = z;
  deps.hostPosition.version++;
}

/** Registers the handlers, starts the engine and the tick, and says the page is ready. */
export function startPluginHost(deps: PluginHostStartDeps): void {
  const { channel } = deps;
  let naming = false;
  channel.onHostMessage('init', (message) => {
    // A refused table throws here: the state is not applied, the gate stays as it was and no name goes out.
    loadHostTable(deps, message.name, message.table);
    applyHostParams(deps, message);
    channel.enableLive();
    if (naming) return;
    naming = true;
    deps.doc.field('name').subscribe((name) => channel.hostSend({ type: 'meta', name }));
  });
  channel.onHostMessage('params', (message) => applyHostParams(deps, message));
  channel.onHostMessage('table', (message) => loadHostTable(deps, message.name, message.table));
  channel.onHostMessage('error', (message) => report(deps, message.message));
  deps.engine.ensure().catch((error: unknown) => deps.log('error', `The plugin’s audio didn’t start: ${String(error)}`));
  deps.setInterval(() => channel.hostSend({ type: 'tick' }), hostTickMs);
  channel.hostSend({ type: 'ready' });
}
