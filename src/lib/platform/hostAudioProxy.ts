// Inside a plugin host, the audio engine's stand-in for its audio context and synthesiser node.
//
// The plugin host renders the synthesiser itself, so the engine's messages and parameter changes are
// turned into channel messages here and the host's live position and modulation come back as the
// worklet's own reports. Everything runs on the page's main thread.
import { float32ToBase64 } from './base64';
import { pluginChannel, type PluginChannel } from './pluginHost';
import { stableJson } from './stableJson';

/** A message the engine posts to its synthesiser node; only the fields read here are typed. */
export interface EngineMessage {
  type: string;
  [field: string]: unknown;
}

/** A report as the engine's port handler receives it ("position", "mod"). */
export interface EngineReport {
  type: string;
  [field: string]: unknown;
}

export interface HostAudioParam {
  /** Write-only: the plugin host holds the real value. */
  value: number;
  setValueAtTime(value: number, time?: number): HostAudioParam;
  setTargetAtTime(value: number, time?: number, timeConstant?: number): HostAudioParam;
}

export interface HostAudioContext {
  readonly currentTime: number;
  readonly state: 'running';
  resume(): Promise<void>;
}

export interface HostAudioPort {
  onmessage: ((event: { data: EngineReport }) => void) | null;
  postMessage(message: EngineMessage): void;
}

export interface HostAudioNode {
  readonly port: HostAudioPort;
  readonly parameters: { get(name: string): HostAudioParam };
}

export interface HostAudioProxy {
  ctx: HostAudioContext;
  node: HostAudioNode;
}

const forwardedParams = ['position', 'positionY', 'positionZ'] as const;

// Smaller moves than this are not worth a message; the engine may set positions every animation frame.
const paramEpsilon = 1e-6;

/** Runs a piece of work once the page has painted its next frame. */
export type AfterPaint = (run: () => void) => void;

// A frame callback runs just before the paint; a task queued from it runs after.
const afterNextPaint: AfterPaint = (run) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  else setTimeout(run, 0);
};

/**
 * Each mip set of a "table" or "frames" message, as a view: they lie back to back, `setLength` samples each, in
 * the message's arrays.
 */
function setsOf(message: EngineMessage): Float32Array[] {
  const setLength = Number(message.setLength) || 0;
  const arrays = (message.mips ?? []) as Float32Array[];
  const sets: Float32Array[] = [];
  if (setLength <= 0) return sets;
  for (const array of arrays) {
    for (let start = 0; start + setLength <= array.length; start += setLength) sets.push(array.subarray(start, start + setLength));
  }
  return sets;
}

/**
 * Creates the proxy and registers its "live" handler; the engine calls this once. Inside a plugin host the
 * engine's mip sets are each frame's own samples, so the first n of them are the frame at the host's size.
 */
export function createHostAudioProxy(channel: PluginChannel = pluginChannel, afterPaint: AfterPaint = afterNextPaint): HostAudioProxy {
  const cache = channel.hostStateCache;
  // Samples per frame of the full-band level, 0 until a table has passed.
  let frameLength = 0;
  // Samples go out once the page has painted what it got: encoding a large table takes far longer than
  // showing it. Until then the newest table and the newest samples of each frame wait, in order; a newer
  // table makes everything waiting before it stale.
  type Batch = { table?: () => void; frames: Map<number, () => void> };
  let waiting: Batch | undefined;
  const afterThisPaint = (add: (batch: Batch) => void): void => {
    const fresh = !waiting;
    const batch: Batch = (waiting ??= { frames: new Map() });
    add(batch);
    if (!fresh) return;
    afterPaint(() => {
      waiting = undefined;
      batch.table?.();
      for (const send of batch.frames.values()) send();
    });
  };
  // The engine's last settings while the gate was closed. Dropped there, they would never reach a plugin host
  // whose first state brought none, since the engine sends settings only when they change.
  let heldSettings: EngineMessage | undefined;

  const port: HostAudioPort = {
    onmessage: null,
    postMessage(message) {
      switch (message.type) {
        case 'table': {
          frameLength = Number(message.n) || 0;
          // The shape still counts while the gate is closed; the encoding only when it will be sent.
          if (!channel.isLive()) return;
          const n = frameLength;
          const sets = setsOf(message);
          const rows = message.rows as number;
          // The engine leaves layers out for a table of one layer.
          const layers = (message.layers as number | undefined) ?? 1;
          afterThisPaint((batch) => {
            batch.frames.clear();
            batch.table = () => {
              const data = new Float32Array(n * sets.length);
              sets.forEach((mips, i) => data.set(mips.subarray(0, n), i * n));
              channel.liveSend({ type: 'table', frameSize: n, rows, layers, data: float32ToBase64(data) });
            };
          });
          return;
        }
        case 'frame': {
          if (frameLength === 0 || !channel.isLive()) return;
          const n = frameLength;
          const mips = message.mips as Float32Array;
          const index = message.index as number;
          // A frame changed again before the paint goes out once, with its newest samples, in its first place.
          afterThisPaint((batch) =>
            batch.frames.set(index, () => channel.liveSend({ type: 'frame', index, data: float32ToBase64(mips.subarray(0, n)) })),
          );
          return;
        }
        case 'frames': {
          // The plugin host takes changed frames one by one, after the paint as a single frame goes.
          if (frameLength === 0 || !channel.isLive()) return;
          const n = frameLength;
          const indices = (message.indices ?? []) as ArrayLike<number>;
          const sets = setsOf(message);
          afterThisPaint((batch) => {
            for (let i = 0; i < indices.length && i < sets.length; i++) {
              const index = indices[i];
              const mips = sets[i];
              batch.frames.set(index, () => channel.liveSend({ type: 'frame', index, data: float32ToBase64(mips.subarray(0, n)) }));
            }
          });
          return;
        }
        case 'noteOn':
        case 'noteOff':
        case 'allOff':
          // Ungated, so notes played before the plugin host's state arrives still sound.
          channel.hostSend({ type: 'worklet', msg: message });
          return;
        case 'scanFrom':
          // Scanning stays with the plugin host.
          return;
        case 'synth': {
          const text = stableJson(message.synth);
          if (text === cache.synth) return;
          cache.synth = text;
          if (!channel.isLive()) heldSettings = message;
          channel.liveSend({ type: 'worklet', msg: message });
          return;
        }
        default:
          channel.liveSend({ type: 'worklet', msg: message });
      }
    },
  };

  function forwarding(name: string): HostAudioParam {
    const set = (v: number): void => {
      // JSON would carry NaN or an infinity as null; an audio parameter refuses them the same way.
      if (!Number.isFinite(v)) throw new TypeError(`Can’t set the plugin host’s ${name} to ${v}: not a finite number`);
      const cached = cache.params.get(name);
      if (cached !== undefined && Math.abs(cached - v) < paramEpsilon) return;
      cache.params.set(name, v);
      channel.liveSend({ type: 'param', name, value: v });
    };
    const param: HostAudioParam = {
      set value(v: number) {
        set(v);
      },
      setValueAtTime(v) {
        set(v);
        return param;
      },
      setTargetAtTime(v) {
        set(v);
        return param;
      },
    };
    return param;
  }

  const params = new Map<string, HostAudioParam>(forwardedParams.map((name) => [name, forwarding(name)]));
  const inert: HostAudioParam = {
    value: 0,
    setValueAtTime: () => inert,
    setTargetAtTime: () => inert,
  };

  channel.onGateOpen((hostSentSettings) => {
    const settings = heldSettings;
    heldSettings = undefined;
    // Settings the plugin host brought are newer than any the page held back: those are never replayed over them.
    if (hostSentSettings || !settings) return;
    cache.synth = stableJson(settings.synth);
    channel.liveSend({ type: 'worklet', msg: settings });
  });

  channel.onHostMessage('live', (live) => {
    if (live.position && port.onmessage) {
      const [x, y, z] = live.position;
      port.onmessage({ data: { type: 'position', x, y, z } });
    }
    // The report's own type wins over a stray "type" field among the modulation values.
    port.onmessage?.({ data: { ...live.mod, type: 'mod' } });
  });

  return {
    ctx: { currentTime: 0, state: 'running', resume: () => Promise.resolve() },
    node: { port, parameters: { get: (name) => params.get(name) ?? inert } },
  };
}
