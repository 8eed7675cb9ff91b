// The native shell's platform services as the page calls them: command keys, arguments and answers.
//
// | command                      | arguments                                          | answer                        |
// |------------------------------|----------------------------------------------------|-------------------------------|
// | plugin:fs|read_file          | { path }                                           | { token }: GET the bytes      |
// | plugin:fs|write_file         | { path, size: the byte count }                     | { token }: PUT the bytes      |
// | plugin:fs|read_dir           | { path }                                           | [{ name, isDirectory }]       |
// | plugin:fs|mkdir              | { path, options: { recursive } }                   | null                          |
// | plugin:fs|rename             | { oldPath, newPath }                               | null                          |
// | plugin:fs|exists             | { path }                                           | boolean                       |
// | plugin:dialog|open           | { options: { directory, recursive, title } }       | the chosen path, or null      |
// | plugin:dialog|save           | { options: { defaultPath, filters: [{ name, extensions }] } } | the path, or null  |
// | plugin:dialog|message        | { message, title, kind, okLabel, cancelLabel }     | the pressed button's label    |
// | plugin:opener|open_url       | { url }                                            | null                          |
// | plugin:opener|reveal_item_in_dir | { path }                                       | null                          |
// | plugin:path|resolve_directory| { directory: "Document" }                          | the folder's path             |
// | plugin:path|join             | { paths: [...] }                                   | the joined path               |
// | plugin:log|log               | { level: 3 info, 4 warn, 5 error, message, location } | null                       |
// | plugin:window|set_background_color | { value: [r, g, b, a] }                      | null                          |
// | plugin:window|show           | {}                                                 | null                          |
// | plugin:window|start_dragging | {}                                                 | null                          |
import { fetchFileBytes, sendFileBytes, type TransferTicket } from './fileTransfer';
import { invoke } from './host';

export interface FileFilter {
  name: string;
  /** Without the dot: "wav". */
  extensions: string[];
}

export interface HostDirEntry {
  name: string;
  isDirectory: boolean;
}

export const fs = {
  async readFile(path: string): Promise<Uint8Array> {
    return fetchFileBytes(await invoke<TransferTicket>('plugin:fs|read_file', { path }));
  },
  async writeFile(path: string, bytes: Uint8Array): Promise<void> {
    await sendFileBytes(await invoke<TransferTicket>('plugin:fs|write_file', { path, size: bytes.length }), bytes);
  },
  readDir(path: string): Promise<HostDirEntry[]> {
    return invoke<HostDirEntry[]>('plugin:fs|read_dir', { path });
  },
  async mkdir(path: string, options: { recursive: boolean }): Promise<void> {
    await invoke('plugin:fs|mkdir', { path, options });
  },
  async rename(oldPath: string, newPath: string): Promise<void> {
    await invoke('plugin:fs|rename', { oldPath, newPath });
  },
  exists(path: string): Promise<boolean> {
    return invoke<boolean>('plugin:fs|exists', { path });
  },
};

export const dialog = {
  /** A folder chosen this way, and everything under it, becomes reachable for `fs`, also in later runs. */
  open(options: { directory: boolean; recursive: boolean; title: string }): Promise<string | null> {
    return invoke<string | null>('plugin:dialog|open', { options });
  },
  save(options: { defaultPath: string; filters: FileFilter[] }): Promise<string | null> {
    return invoke<string | null>('plugin:dialog|save', { options });
  },
  message(
    message: string,
    options: { title: string; kind: 'info' | 'warning' | 'error'; okLabel: string; cancelLabel: string },
  ): Promise<string> {
    return invoke<string>('plugin:dialog|message', { message, ...options });
  },
};

export const opener = {
  /** Opens a web address in the system's browser; refused unless the opener permission admits it. */
  async openUrl(url: string): Promise<void> {
    await invoke('plugin:opener|open_url', { url });
  },
  /** Shows the file selected in the system's file manager. */
  async revealItemInDir(path: string): Promise<void> {
    await invoke('plugin:opener|reveal_item_in_dir', { path });
  },
};

export const path = {
  documentDir(): Promise<string> {
    return invoke<string>('plugin:path|resolve_directory', { directory: 'Document' });
  },
  join(...paths: string[]): Promise<string> {
    return invoke<string>('plugin:path|join', { paths });
  },
};

export type LogLevel = 'info' | 'warn' | 'error';

const logLevels: Record<LogLevel, number> = { info: 3, warn: 4, error: 5 };

export const hostLog = {
  async log(level: LogLevel, message: string, location: string | undefined): Promise<void> {
    await invoke(
      'plugin:log|log',
      location === undefined ? { level: logLevels[level], message } : { level: logLevels[level], message, location },
    );
  },
};

/** The program's one window, "main", which the host creates hidden for the page to show. */
export const appWindow = {
  async setBackgroundColor([r, g, b]: readonly [number, number, number]): Promise<void> {
    await invoke('plugin:window|set_background_color', { value: [r, g, b, 255] });
  },
  async show(): Promise<void> {
    await invoke('plugin:window|show');
  },
  /** Moves the window with the pointer, as a title bar press does; the header's empty space calls it. */
  async startDragging(): Promise<void> {
    await invoke('plugin:window|start_dragging');
  },
};
