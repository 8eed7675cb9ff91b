// File operations: the size helper, reading picked files, and each setting's save paths.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Buffer } from 'node:buffer';
import { fakeTransfers } from './fakeFileTransfers';
import { checkReadable, cloudDriveHint, cloudDriveHintFor, formatMB, readFileBytes } from './files';

describe('formatMB', () => {
  it.each([
    [0, '0.0 MB'],
    [1_048_576, '1.0 MB'],
    [1_572_864, '1.5 MB'],
    [52_428, '0.0 MB'],
    [52_429, '0.1 MB'],
    [1_048_576 * 1024, '1024.0 MB'],
  ])('%i bytes give %s', (bytes, text) => {
    expect(formatMB(bytes)).toBe(text);
  });
});

/** A picked file whose reads fail, as a cloud placeholder's do. */
function unreadable(name: string): File {
  const file = new File([new Uint8Array(10)], name);
  const fail = () => Promise.reject(new DOMException('The requested file could not be read', 'NotReadableError'));
  Object.defineProperty(file, 'arrayBuffer', { value: fail });
  Object.defineProperty(file, 'slice', { value: () => ({ arrayBuffer: fail }) });
  return file;
}

describe('reading a picked file', () => {
  it('answers every byte, while the probe reads no more than 64', async () => {
    const bytes = Uint8Array.from({ length: 200 }, (_, i) => i);
    const file = new File([bytes], 'a.wav');
    const slice = vi.spyOn(file, 'slice');
    expect(await readFileBytes(file)).toEqual(bytes);
    await expect(checkReadable(file)).resolves.toBeUndefined();
    expect(slice).toHaveBeenCalledWith(0, 64);
  });

  it.each([
    ['an unreadable file', unreadable('Pad “1”.wav'), `Couldn’t read “Pad “1”.wav”. ${cloudDriveHint}`],
    ['an empty file', new File([], 'empty.wav'), `“empty.wav” is empty. ${cloudDriveHint}`],
  ])('fails on %s with a text the user can act on', async (_, file, text) => {
    await expect(readFileBytes(file)).rejects.toThrow(new Error(text));
    await expect(checkReadable(file)).rejects.toThrow(new Error(text));
  });

  const macHint = 'If it’s stored in iCloud or another cloud drive, download it first (in Finder: right-click → Download Now).';
  const desktopHint =
    'If it’s stored in a cloud drive, download it first (let its sync app finish, or copy it to a folder on this computer).';
  it.each([
    ['the desktop program', { isNativeShell: true, isIPad: false }, desktopHint],
    ['the tablet program', { isNativeShell: true, isIPad: true }, macHint],
    ['a browser or a plugin host', { isNativeShell: false, isIPad: false }, macHint],
  ])('names the cloud drive remedy that fits %s', (_, flags, text) => {
    expect(cloudDriveHintFor(flags)).toBe(text);
  });
});

/**
 * A fake native bridge that records each call and answers from a table of handlers. A write's call is
 * answered by its handler and then with a transfer, whose bytes arrive in `written` as base64.
 */
function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const written = new Map<string, string>();
  const transfers = fakeTransfers();
  vi.stubGlobal('fetch', transfers.fetch);
  return {
    calls,
    written,
    bridge: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push([cmd, args]);
        const answer = answers[cmd];
        if (!answer) throw `command ${cmd} not allowed`;
        const value = answer(args);
        if (cmd !== 'plugin:fs|write_file') return value;
        return transfers.write(args.size as number, (b) => written.set(args.path as string, Buffer.from(b).toString('base64')));
      },
      listen: async () => () => {},
    },
  };
}

const macUa = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15';

/** Loads the file operations afresh in a window of the given kind; the flags are read at load. */
async function filesIn(win: Record<string, unknown>) {
  vi.stubGlobal('window', win);
  vi.resetModules();
  return import('./files');
}

describe('in the desktop shell', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('saves through the save dialog and writes the chosen path', async () => {
    const { calls, written, bridge } = fakeBridge({
      'plugin:dialog|save': () => '/home/u/Pad.wav',
      'plugin:fs|write_file': () => null,
    });
    const { saveFile } = await filesIn({ __LUMATROPE_HOST__: bridge });
    const filters = [{ name: 'WAV', extensions: ['wav'] }];
    await expect(saveFile(new Uint8Array([1, 2, 3]), 'Pad.wav', filters)).resolves.toEqual({ path: '/home/u/Pad.wav' });
    expect(calls).toEqual([
      ['plugin:dialog|save', { options: { defaultPath: 'Pad.wav', filters } }],
      ['plugin:fs|write_file', { path: '/home/u/Pad.wav', size: 3 }],
    ]);
    expect(Object.fromEntries(written)).toEqual({ '/home/u/Pad.wav': Buffer.from([1, 2, 3]).toString('base64') });
  });

  it('answers false and writes nothing when the save dialog is dismissed', async () => {
    const { calls, bridge } = fakeBridge({ 'plugin:dialog|save': () => null, 'plugin:fs|write_file': () => null });
    const { saveFile } = await filesIn({ __LUMATROPE_HOST__: bridge });
    await expect(saveFile(new Uint8Array([1]), 'Pad.wav', [])).resolves.toBe(false);
    expect(calls.map(([cmd]) => cmd)).toEqual(['plugin:dialog|save']);
  });

  it('fails with the file service’s own text when the write fails', async () => {
    const { bridge } = fakeBridge({
      'plugin:dialog|save': () => '/ro/Pad.wav',
      'plugin:fs|write_file': () => {
        throw 'Permission denied (os error 13)';
      },
    });
    const { saveFile } = await filesIn({ __LUMATROPE_HOST__: bridge });
    await expect(saveFile(new Uint8Array([1]), 'Pad.wav', [])).rejects.toBe('Permission denied (os error 13)');
  });

  it.each([
    [undefined, 'Discard', 'Discard unsaved changes to the current table?', true],
    ['“Pad”', 'Cancel', 'Discard unsaved changes to “Pad”?', false],
  ])('asks to discard %s through a warning dialog', async (what, pressed, question, answer) => {
    const { calls, bridge } = fakeBridge({ 'plugin:dialog|message': () => pressed });
    const { confirmDiscard } = await filesIn({ __LUMATROPE_HOST__: bridge });
    await expect(confirmDiscard(what)).resolves.toBe(answer);
    expect(calls).toEqual([
      ['plugin:dialog|message', { message: question, title: 'Lumatrope', kind: 'warning', okLabel: 'Discard', cancelLabel: 'Cancel' }],
    ]);
  });

  it('asks with the browser’s own box outside the shell', async () => {
    const confirm = vi.fn(() => true);
    const { confirmDiscard } = await filesIn({ confirm });
    await expect(confirmDiscard()).resolves.toBe(true);
    expect(confirm).toHaveBeenCalledWith('Discard unsaved changes to the current table?');
  });
});

describe('exporting on the tablet', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  function tabletBridge() {
    const folders: string[] = [];
    const fake = fakeBridge({
      'plugin:path|resolve_directory': () => '/Docs',
      'plugin:path|join': (args) => (args.paths as string[]).join('/'),
      'plugin:fs|mkdir': (args) => folders.push(args.path as string) && null,
      'plugin:fs|write_file': () => null,
    });
    return { ...fake, folders };
  }

  const tablet = (bridge: unknown) => ({ __LUMATROPE_HOST__: bridge, navigator: { userAgent: macUa, maxTouchPoints: 5 } });
  const items = [
    { path: 'a.wav', bytes: new Uint8Array([1]) },
    { path: 'sub/b.wt', bytes: new Uint8Array([2]) },
  ];

  it('writes into the documents folder when the share sheet fails, making sub-folders', async () => {
    const { written, folders, bridge } = tabletBridge();
    vi.stubGlobal('navigator', { canShare: () => true, share: () => Promise.reject(new Error('share broke')) });
    const { exportFiles } = await filesIn(tablet(bridge));
    await expect(exportFiles(items, 'Pack')).resolves.toEqual({ where: 'On My iPad › Lumatrope › Pack' });
    expect(folders).toEqual(['/Docs/Pack', '/Docs/Pack/sub']);
    expect(Object.fromEntries(written)).toEqual({ '/Docs/Pack/a.wav': 'AQ==', '/Docs/Pack/sub/b.wt': 'Ag==' });
  });

  it('writes at the top of the documents folder without a folder name', async () => {
    const { written, folders, bridge } = tabletBridge();
    const { exportFiles } = await filesIn(tablet(bridge));
    await expect(exportFiles(items.slice(0, 1))).resolves.toEqual({ where: 'On My iPad › Lumatrope' });
    expect(folders).toEqual([]);
    expect([...written.keys()]).toEqual(['/Docs/a.wav']);
  });

  it('shares the files, typed by name, and answers false when the sheet is dismissed', async () => {
    const { calls, bridge } = tabletBridge();
    const shared: File[][] = [];
    vi.stubGlobal('navigator', {
      canShare: () => true,
      share: (data: { files: File[] }) => {
        shared.push(data.files);
        return shared.length === 1 ? Promise.resolve() : Promise.reject(new DOMException('dismissed', 'AbortError'));
      },
    });
    const { exportFiles } = await filesIn(tablet(bridge));
    await expect(exportFiles(items)).resolves.toEqual({});
    await expect(exportFiles(items)).resolves.toBe(false);
    expect(shared[0].map((f) => [f.name, f.type])).toEqual([
      ['a.wav', 'audio/wav'],
      ['b.wt', 'application/octet-stream'],
    ]);
    expect(calls).toEqual([]);
  });

  it.each([
    ['an item that climbs out', [{ path: '../x.wav', bytes: new Uint8Array([1]) }], undefined, '../x.wav'],
    ['an absolute item', [{ path: '/etc/x.wav', bytes: new Uint8Array([1]) }], undefined, '/etc/x.wav'],
    ['a backslash path', [{ path: 'a\\..\\..\\x.wav', bytes: new Uint8Array([1]) }], undefined, 'a\\..\\..\\x.wav'],
    ['a folder that climbs out', items, 'Pack/../..', 'Pack/../..'],
  ])('refuses %s before writing anything', async (_, list, folder, bad) => {
    const { calls, bridge } = tabletBridge();
    const { exportFiles } = await filesIn(tablet(bridge));
    await expect(exportFiles(list, folder)).rejects.toThrow(`Can’t use “${bad}” as a file path: it must stay inside its folder`);
    expect(calls).toEqual([]);
  });
});

describe('inside a plugin host', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([
    [true, {}],
    ['saved', {}],
    [false, false],
    [null, false],
    [0, false],
    ['', false],
  ])('saves through an export request answered %j', async (value, result) => {
    const sent: Record<string, unknown>[] = [];
    const win: Record<string, unknown> = { __LUMATROPE_PLUGIN__: true, ipc: { postMessage: (t: string) => sent.push(JSON.parse(t)) } };
    const { saveFile } = await filesIn(win);
    const saved = saveFile(new Uint8Array([7]), 'Pad.wav', []);
    expect(sent).toEqual([{ type: 'export', files: [{ path: 'Pad.wav', data: 'Bw==' }], id: 1 }]);
    (win.__ltPlugin as { receive(m: unknown): void }).receive({ type: 'reply', id: 1, ok: true, value });
    await expect(saved).resolves.toEqual(result);
  });
});
