// A fake desktop bridge for the browser tests: the host's file service over folders held in the page's memory,
// its folder dialog, message dialog and reveal, its MIDI inputs, each call recorded in `window.__host.calls`;
// `window.__hostEmit` sends a host event to the page's listeners.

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
}

declare global {
  interface Window {
    __host: FakeHostState;
    __hostEmit(event: string, payload: unknown): void;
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
  };
  return `(() => {
    const host = (window.__host = ${JSON.stringify(state)});
    const parent = (path) => path.slice(0, Math.max(path.lastIndexOf('/'), 1));
    const missing = (path) => 'No such file or directory: ' + path;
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
      'plugin:fs|read_file': ({ path }) => {
        if (!(path in host.files)) throw missing(path);
        return host.files[path];
      },
      'plugin:fs|write_file': ({ path, data }) => {
        if (!host.folders.includes(parent(path))) throw missing(parent(path));
        host.files[path] = data;
        return null;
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
      'plugin:fs|exists': ({ path }) => path in host.files || host.folders.includes(path),
      'plugin:dialog|open': () => (host.chosenFolders.length > 0 ? host.chosenFolders.shift() : null),
      'plugin:dialog|message': () => host.pressed,
      'plugin:dialog|save': ({ options }) => (host.saveFolder === null ? null : host.saveFolder + '/' + options.defaultPath),
      'plugin:opener|reveal_item_in_dir': () => null,
      'plugin:window|is_focused': () => true,
      midi_inputs: () => host.midiInputs,
      midi_listen: ({ names }) => host.midiInputs.filter((n) => names.length === 0 || names.includes(n)),
      midi_stop: () => null,
    };
    const listeners = {};
    window.__hostEmit = (event, payload) => (listeners[event] ?? []).forEach((handler) => handler({ payload }));
    window.__LUMATROPE_HOST__ = {
      invoke: async (cmd, args) => {
        host.calls.push([cmd, args]);
        if (cmd in host.slow) await new Promise((done) => setTimeout(done, host.slow[cmd]));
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
