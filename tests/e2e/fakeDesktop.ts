// A fake desktop bridge for the browser tests: the host's file service over folders held in the page's memory,
// its folder dialog, message dialog and reveal, its MIDI inputs, each call recorded in `window.__host.calls`;
// `window.__hostEmit` sends a host event to the page's listeners. As in the shell, a read or a write answers a
// one-use token, and the bytes go by `fetch` to the shell's scheme with it, which the fake answers itself.

/** What the fake host starts with: files by absolute path (their bytes as base64) and the folders that exist. */
export interface FakeDesktop {
  folders?: string[];
  files?: Record<string, string>;
  /** What the folder dialog answers, in turn; null is a cancelled dialog. */
  chosenFolders?: (string | null)[];
  /** The button the message dialog answers with. */
  pressed?: string;
  /** The folder the save dialog puts the suggested name in; without it the save dialog is cancelled. */
  saveFolder?: string;
  /** Commands that fail with their own error text. */
  failing?: Record<string, string>;
  /** Commands that answer only after this many milliseconds. */
  slow?: Record<string, number>;
  /** The names of the MIDI inputs, in the host's order. */
  midiInputs?: string[];
  /** File names that differ only in letter case are one file, as on a FAT or exFAT card. */
  caseFolding?: boolean;
  /** Commands whose answers wait until `window.__hostRelease(command)`. */
  held?: string[];
}

export interface FakeHostState {
  calls: [string, Record<string, unknown>][];
  folders: string[];
  files: Record<string, string>;
  chosenFolders: (string | null)[];
  pressed: string;
  saveFolder: string | null;
  failing: Record<string, string>;
  slow: Record<string, number>;
  midiInputs: string[];
  caseFolding: boolean;
  held: string[];
}

declare global {
  interface Window {
    __host: FakeHostState;
    __hostEmit(event: string, payload: unknown): void;
    /** Answers the held calls of the command, in order. */
    __hostRelease(command: string): void;
  }
}

/** The init script that puts the fake bridge in place before the page's own scripts run. */
export function fakeDesktopScript(setup: FakeDesktop = {}): string {
  const state = {
    calls: [],
    folders: setup.folders ?? [],
    files: setup.files ?? {},
    chosenFolders: setup.chosenFolders ?? [],
    pressed: setup.pressed ?? 'Discard',
    saveFolder: setup.saveFolder ?? null,
    failing: setup.failing ?? {},
    slow: setup.slow ?? {},
    midiInputs: setup.midiInputs ?? [],
    caseFolding: setup.caseFolding ?? false,
    held: setup.held ?? [],
  };
  return `(() => {
    const host = (window.__host = ${JSON.stringify(state)});
    const parent = (path) => path.slice(0, Math.max(path.lastIndexOf('/'), 1));
    const missing = (path) => 'No such file or directory: ' + path;
    // On a case-folding card a path names the file listed under any letter case of it, which keeps its own.
    const fileAt = (path) =>
      host.caseFolding ? (Object.keys(host.files).find((p) => p.toLowerCase() === path.toLowerCase()) ?? path) : path;
    const transfers = new Map();
    let nextToken = 1;
    const ticket = (transfer) => {
      const token = String(nextToken++).padStart(32, '0');
      transfers.set(token, transfer);
      return { token };
    };
    const toBase64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const base = 'lumatrope://localhost/.transfer/';
    const ended = 'cannot transfer the file: its token was used already, has lapsed or is unknown';
    const answer = (status, body) => new Response(body, { status });
    const pageFetch = window.fetch.bind(window);
    window.fetch = async (input, init = {}) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (!url.startsWith(base)) return pageFetch(input, init);
      const [token, query = ''] = url.slice(base.length).split('?');
      const transfer = transfers.get(token);
      const method = (init.method ?? 'GET').toUpperCase();
      if (method === 'GET') {
        // As the shell: pieces of 4 MiB in any order, each once, until every one up to the file's end.
        const piece = 4 * 1024 * 1024;
        const offset = Number(query.replace('offset=', ''));
        if (!transfer || transfer.kind !== 'read') return answer(404, ended);
        if (!query.startsWith('offset=') || offset % piece !== 0 || transfer.served.has(offset)) {
          transfers.delete(token);
          return answer(404, ended);
        }
        if (!(transfer.path in host.files)) return answer(500, missing(transfer.path));
        const bytes = fromBase64(host.files[transfer.path]);
        transfer.served.add(offset);
        let whole = true;
        for (let at = 0; at <= bytes.length; at += piece) whole = whole && transfer.served.has(at);
        if (whole) transfers.delete(token);
        return answer(200, bytes.subarray(offset, offset + piece));
      }
      if (!transfer || transfer.kind !== 'write') return answer(404, ended);
      // The shell's web view faults on a Blob body, so the page must never send one.
      if (!(init.body instanceof Uint8Array)) throw new Error('a write piece must be a Uint8Array, not ' + init.body);
      if (init.body.length > 4 * 1024 * 1024) throw new Error('a write piece of ' + init.body.length + ' bytes');
      if (query !== 'offset=' + transfer.received) return answer(404, ended);
      transfer.pieces.push(init.body.slice());
      transfer.received += init.body.length;
      if (transfer.received >= transfer.size) {
        transfers.delete(token);
        const whole = new Uint8Array(transfer.received);
        let at = 0;
        for (const piece of transfer.pieces) whole.set(piece, (at += piece.length) - piece.length);
        host.files[transfer.path] = toBase64(whole);
      }
      return answer(200, '');
    };
    const commands = {
      'plugin:fs|read_dir': ({ path }) => {
        const folder = path.replace(/\\/+$/, '') || '/';
        if (!host.folders.includes(folder)) throw missing(path);
        const inside = (p) => p !== folder && parent(p) === folder;
        return [
          ...host.folders.filter(inside).map((p) => ({ name: p.slice(folder.length + 1), isDirectory: true })),
          ...Object.keys(host.files).filter(inside).map((p) => ({ name: p.slice(folder.length + 1), isDirectory: false })),
        ];
      },
      'plugin:fs|read_file': ({ path: asked }) => {
        const path = fileAt(asked);
        if (!(path in host.files)) throw missing(path);
        return { ...ticket({ kind: 'read', path, served: new Set() }), size: atob(host.files[path]).length };
      },
      'plugin:fs|write_file': ({ path: asked, size }) => {
        const path = fileAt(asked);
        if (!host.folders.includes(parent(path))) throw missing(parent(path));
        return ticket({ kind: 'write', path, size, received: 0, pieces: [] });
      },
      'plugin:fs|mkdir': ({ path }) => {
        for (let p = path; p.length > 1 && !host.folders.includes(p); p = parent(p)) host.folders.push(p);
        return null;
      },
      'plugin:fs|rename': ({ oldPath, newPath }) => {
        if (!(oldPath in host.files)) throw missing(oldPath);
        host.files[newPath] = host.files[oldPath];
        delete host.files[oldPath];
        return null;
      },
      'plugin:fs|exists': ({ path }) => fileAt(path) in host.files || host.folders.includes(path),
      'plugin:dialog|open': () => (host.chosenFolders.length > 0 ? host.chosenFolders.shift() : null),
      'plugin:dialog|message': () => host.pressed,
      'plugin:dialog|save': ({ options }) => (host.saveFolder === null ? null : host.saveFolder + '/' + options.defaultPath),
      'plugin:opener|reveal_item_in_dir': () => null,
      'plugin:window|is_focused': () => true,
      midi_inputs: () => host.midiInputs,
      midi_listen: ({ names }) => host.midiInputs.filter((n) => names.length === 0 || names.includes(n)),
      midi_stop: () => null,
      unsaved_work: () => null,
    };
    const held = {};
    window.__hostRelease = (cmd) => (held[cmd] ?? []).splice(0).forEach((release) => release());
    const listeners = {};
    window.__hostEmit = (event, payload) => (listeners[event] ?? []).forEach((handler) => handler({ payload }));
    window.__LUMATROPE_HOST__ = {
      invoke: async (cmd, args) => {
        host.calls.push([cmd, args]);
        if (cmd in host.slow) await new Promise((done) => setTimeout(done, host.slow[cmd]));
        if (host.held.includes(cmd)) await new Promise((done) => (held[cmd] ??= []).push(done));
        if (cmd in host.failing) throw host.failing[cmd];
        const run = commands[cmd];
        return run ? run(args ?? {}) : null;
      },
      listen: async (event, handler) => {
        (listeners[event] ??= []).push(handler);
        return () => (listeners[event] = listeners[event].filter((h) => h !== handler));
      },
    };
  })();`;
}
