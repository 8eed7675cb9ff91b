// The page's end of the audio-plugin host's message channel: sending, the live gate, dispatch, requests.
import { base64ToBytes, bytesToBase64 } from './base64';
import { isPluginHost } from './platform';
import {
  checkHostMessage,
  type ExportItem,
  type HostMessages,
  type HostMessageType,
  type HostRequest,
  type PageMessage,
} from './pluginMessages';
import { stableJson } from './stableJson';

/** The window objects of the channel: `ipc` is the plugin host's, `__ltPlugin` the page's. */
export interface PluginWindow {
  ipc?: { postMessage?: (text: string) => void };
  __ltPlugin?: { receive(message: unknown): void };
}

/** The last values exchanged with the plugin host, so the page never echoes them back. */
export interface HostStateCache {
  params: Map<string, number>;
  synth: string;
}

export interface PluginFolder {
  name: string;
  path: string;
}

type Handler<K extends HostMessageType> = (message: HostMessages[K]) => void;

const defaultRequestError = 'The plugin couldn’t do that.';

export interface PluginChannel {
  hostSend(message: PageMessage): void;
  liveSend(message: PageMessage): void;
  enableLive(): void;
  isLive(): boolean;
  /**
   * Runs handler once, when the gate first opens, telling it whether the plugin host's state has brought
   * synthesiser settings by then; answers a function that unregisters it.
   */
  onGateOpen(handler: (hostSentSettings: boolean) => void): () => void;
  onHostMessage<K extends HostMessageType>(type: K, handler: Handler<K>): () => void;
  receive(message: unknown): void;
  rememberHostState(message: { position?: readonly number[]; synth?: unknown }): void;
  readonly hostStateCache: HostStateCache;
  pluginRequest(message: HostRequest): Promise<unknown>;
  pluginPick(accept: string, multiple: boolean): Promise<File[]>;
  pluginChooseFolder(choose: boolean): Promise<PluginFolder | null>;
  pluginExportFiles(items: readonly ExportItem[], folder?: string): Promise<unknown>;
}

/** The extensions of an accept text ("image/*,.PNG") as the plugin host wants them: ["png"]. */
export function acceptExtensions(accept: string): string[] {
  return accept
    .split(',')
    .map((entry) => entry.trim())
    .filter((entry) => entry.startsWith('.'))
    .map((entry) => entry.slice(1).toLowerCase());
}

/** One channel over a window; the page has one (`pluginChannel`), tests make their own. */
export function createPluginChannel(win: PluginWindow | undefined): PluginChannel {
  const handlers = new Map<string, Set<(message: never) => void>>();
  let requestCounter = 0;
  let pickCounter = 0;
  let live = false;
  // Whether settings came from the plugin host before the gate opened; if none did, the page's own go out then.
  let hostSentSettings = false;
  const gateOpeners = new Set<(hostSentSettings: boolean) => void>();
  const hostStateCache: HostStateCache = { params: new Map(), synth: '' };

  function hostSend(message: PageMessage): void {
    const ipc = win?.ipc;
    if (typeof ipc?.postMessage !== 'function') return;
    ipc.postMessage(JSON.stringify(message));
  }

  function onHostMessage<K extends HostMessageType>(type: K, handler: Handler<K>): () => void {
    let set = handlers.get(type);
    if (!set) handlers.set(type, (set = new Set()));
    set.add(handler as (message: never) => void);
    return () => {
      const current = handlers.get(type);
      current?.delete(handler as (message: never) => void);
      if (current?.size === 0) handlers.delete(type);
    };
  }

  function receive(raw: unknown): void {
    // A malformed message of a known type throws here, back to the plugin host's call, before any
    // handler can act on half of it.
    const message = checkHostMessage(raw);
    if (!message) return;
    const set = handlers.get(message.type);
    if (!set) return;
    // A snapshot, so a handler that unregisters itself does not make the next one be skipped.
    for (const handler of [...set]) (handler as (m: typeof message) => void)(message);
  }

  function rememberHostState(message: { position?: readonly number[]; synth?: unknown }): void {
    if (message.synth !== undefined) {
      hostStateCache.synth = stableJson(message.synth);
      hostSentSettings = true;
    }
    const position = message.position;
    if (position) {
      hostStateCache.params.set('position', position[0]);
      hostStateCache.params.set('positionY', position[1]);
      hostStateCache.params.set('positionZ', position[2]);
    }
  }

  function pluginRequest(message: HostRequest): Promise<unknown> {
    const id = ++requestCounter;
    return new Promise((resolve, reject) => {
      const off = onHostMessage('reply', (reply) => {
        if (reply.id !== id) return;
        off();
        if (reply.ok) resolve(reply.value);
        else reject(new Error(reply.error ?? defaultRequestError));
      });
      hostSend({ ...message, id });
    });
  }

  function pluginPick(accept: string, multiple: boolean): Promise<File[]> {
    const id = ++pickCounter;
    return new Promise((resolve) => {
      const off = onHostMessage('picked', (picked) => {
        if (picked.id !== id) return;
        // Decode first: data that is not base64 throws back to the plugin host and the pick stays open.
        const files = picked.files.map((f) => new File([base64ToBytes(f.data) as Uint8Array<ArrayBuffer>], f.name));
        off();
        resolve(files);
      });
      hostSend({ type: 'pick', id, extensions: acceptExtensions(accept), multiple });
    });
  }

  async function pluginChooseFolder(choose: boolean): Promise<PluginFolder | null> {
    const value = await pluginRequest({ type: 'files', op: 'folder', choose });
    if (value === null || value === undefined) return null;
    const folder = value as Partial<PluginFolder>;
    if (typeof folder !== 'object' || typeof folder.name !== 'string' || typeof folder.path !== 'string') {
      throw new Error('The plugin host answered the folder request with something that is not a folder');
    }
    return { name: folder.name, path: folder.path };
  }

  function pluginExportFiles(items: readonly ExportItem[], folder?: string): Promise<unknown> {
    const files = items.map((item) => ({ path: item.path, data: bytesToBase64(item.bytes) }));
    return pluginRequest(folder === undefined ? { type: 'export', files } : { type: 'export', folder, files });
  }

  return {
    hostSend,
    liveSend: (message) => {
      if (live) hostSend(message);
    },
    enableLive: () => {
      if (live) return;
      live = true;
      for (const handler of [...gateOpeners]) handler(hostSentSettings);
    },
    isLive: () => live,
    onGateOpen: (handler) => {
      gateOpeners.add(handler);
      return () => gateOpeners.delete(handler);
    },
    onHostMessage,
    receive,
    rememberHostState,
    hostStateCache,
    pluginRequest,
    pluginPick,
    pluginChooseFolder,
    pluginExportFiles,
  };
}

const pageWindow = typeof window === 'undefined' ? undefined : (window as unknown as PluginWindow);

/** The page's one channel. */
export const pluginChannel: PluginChannel = createPluginChannel(pageWindow);

if (isPluginHost && pageWindow) pageWindow.__ltPlugin = { receive: pluginChannel.receive };

export const hostSend = pluginChannel.hostSend;
export const liveSend = pluginChannel.liveSend;
export const enableLive = pluginChannel.enableLive;
export const onHostMessage = pluginChannel.onHostMessage;
export const rememberHostState = pluginChannel.rememberHostState;
export const hostStateCache = pluginChannel.hostStateCache;
export const pluginRequest = pluginChannel.pluginRequest;
export const pluginPick = pluginChannel.pluginPick;
export const pluginChooseFolder = pluginChannel.pluginChooseFolder;
export const pluginExportFiles = pluginChannel.pluginExportFiles;
export { stableJson };
