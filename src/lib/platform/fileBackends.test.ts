// The host and plugin-host file back ends against fake peers, and the two ways of joining a path.
import { Buffer } from 'node:buffer';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeTransfers } from './fakeFileTransfers';
import { joinBrowserPath, joinHostPath } from './fileBackends';

describe('joining paths', () => {
  it.each([
    ['C:\\Tables', 'a.wav', 'C:\\Tables\\a.wav'],
    ['C:\\Tables\\', 'a.wav', 'C:\\Tables\\a.wav'],
    ['/x/y', 'a.wav', '/x/y/a.wav'],
    ['/x/y/', 'a.wav', '/x/y/a.wav'],
    ['/', 'a.wav', '/a.wav'],
    ['C:\\Tables/sub', 'a.wav', 'C:\\Tables/sub/a.wav'],
    ['relative', '.hidden', 'relative/.hidden'],
  ])('host: %s with %s gives %s', (folder, name, path) => {
    expect(joinHostPath(folder, name)).toBe(path);
  });

  it.each([
    ['', 'a.wav', 'a.wav'],
    ['sub', 'a.wav', 'sub/a.wav'],
    ['sub/deeper', 'a..b.wt', 'sub/deeper/a..b.wt'],
  ])('browser: %j with %s gives %s', (folder, name, path) => {
    expect(joinBrowserPath(folder, name)).toBe(path);
  });

  it.each(['..', '../x.wav', 'a/b.wav', 'a\\b.wav', '..\\..\\x'])('refuses the name %s, which would leave its folder', (name) => {
    const text = `Can’t use “${name}” as a file name: it must stay inside its folder`;
    expect(() => joinHostPath('/x', name)).toThrow(text);
    expect(() => joinBrowserPath('sub', name)).toThrow(text);
  });
});

describe('desktopFiles', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  // A read answers the file's bytes (base64 here) over a transfer, and a write's bytes arrive in `written`.
  async function backendWith(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
    const calls: [string, Record<string, unknown>][] = [];
    const written = new Map<string, string>();
    const transfers = fakeTransfers();
    const bridge = {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push([cmd, args]);
        if (!answers[cmd]) throw `not allowed: ${cmd}`;
        const answer = answers[cmd](args);
        if (cmd === 'plugin:fs|read_file') return transfers.read(Buffer.from(answer as string, 'base64'));
        if (cmd === 'plugin:fs|write_file') {
          return transfers.write(args.size as number, (b) => written.set(args.path as string, Buffer.from(b).toString('base64')));
        }
        return answer;
      },
      listen: async () => () => {},
    };
    vi.stubGlobal('window', { __LUMATROPE_HOST__: bridge });
    vi.stubGlobal('fetch', transfers.fetch);
    vi.resetModules();
    return { calls, written, files: (await import('./fileBackends')).desktopFiles };
  }

  it('lists a folder filtered and sorted, with paths in the folder’s own style', async () => {
    const { files } = await backendWith({
      'plugin:fs|read_dir': () => [
        { name: 'wave10.wav', isDirectory: false },
        { name: 'readme.txt', isDirectory: false },
        { name: 'Sub', isDirectory: true },
        { name: 'wave2.wav', isDirectory: false },
      ],
    });
    expect(await files.list('C:\\Tables')).toEqual([
      { name: 'Sub', path: 'C:\\Tables\\Sub', dir: true },
      { name: 'wave2.wav', path: 'C:\\Tables\\wave2.wav', dir: false },
      { name: 'wave10.wav', path: 'C:\\Tables\\wave10.wav', dir: false },
    ]);
  });

  it('passes each operation to the file service, bytes over transfers, folders made recursively', async () => {
    const { calls, written, files } = await backendWith({
      'plugin:fs|read_file': () => Buffer.from([5, 6]).toString('base64'),
      'plugin:fs|write_file': () => null,
      'plugin:fs|mkdir': () => null,
      'plugin:fs|rename': () => null,
      'plugin:fs|exists': (args) => args.path === '/t/a.wav',
    });
    expect(await files.read('/t/a.wav')).toEqual(new Uint8Array([5, 6]));
    await files.write('/t/b.wav', new Uint8Array([1, 2]));
    await files.mkdir('/t/new/deep');
    await files.rename('/t/b.wav', '/t/c.wav');
    expect([await files.exists('/t/a.wav'), await files.exists('/t/z.wav')]).toEqual([true, false]);
    expect(calls).toEqual([
      ['plugin:fs|read_file', { path: '/t/a.wav' }],
      ['plugin:fs|write_file', { path: '/t/b.wav', size: 2 }],
      ['plugin:fs|mkdir', { path: '/t/new/deep', options: { recursive: true } }],
      ['plugin:fs|rename', { oldPath: '/t/b.wav', newPath: '/t/c.wav' }],
      ['plugin:fs|exists', { path: '/t/a.wav' }],
      ['plugin:fs|exists', { path: '/t/z.wav' }],
    ]);
    expect(Object.fromEntries(written)).toEqual({ '/t/b.wav': 'AQI=' });
  });

  it('fails with the service’s own error text', async () => {
    const { files } = await backendWith({});
    await expect(files.read('/outside/a.wav')).rejects.toBe('not allowed: plugin:fs|read_file');
  });

  it('leaves out listed names that cannot be joined safely, keeping the rest', async () => {
    const { files } = await backendWith({
      'plugin:fs|read_dir': () => [
        { name: '..', isDirectory: true },
        { name: 'a\\..\\x.wav', isDirectory: false },
        { name: 'ok.wav', isDirectory: false },
      ],
    });
    expect(await files.list('/t')).toEqual([{ name: 'ok.wav', path: '/t/ok.wav', dir: false }]);
  });
});

describe('pluginHostFiles', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  /** Loads the back end inside a fake plugin host that answers each request from `answer`. */
  async function backendWith(answer: (request: Record<string, unknown>) => Record<string, unknown>) {
    const requests: Record<string, unknown>[] = [];
    const win: Record<string, unknown> = { __LUMATROPE_PLUGIN__: true };
    win.ipc = {
      postMessage: (text: string) => {
        const request = JSON.parse(text);
        requests.push(request);
        // The plugin host answers later, from its own call into the page.
        queueMicrotask(() =>
          (win.__ltPlugin as { receive(m: unknown): void }).receive({ type: 'reply', id: request.id, ...answer(request) }),
        );
      },
    };
    vi.stubGlobal('window', win);
    vi.resetModules();
    return { requests, files: (await import('./fileBackends')).pluginHostFiles };
  }

  it('sends one request per operation and decodes what comes back', async () => {
    const { requests, files } = await backendWith((r) => {
      if (r.op === 'list') {
        return {
          ok: true,
          value: [
            { name: 'b.wt', path: '/m/b.wt', dir: false },
            { name: 'x.txt', path: '/m/x.txt', dir: false },
            { name: 'Sub', path: '/m/Sub', dir: true },
          ],
        };
      }
      if (r.op === 'read') return { ok: true, value: 'CQg=' };
      if (r.op === 'exists') return { ok: true, value: r.path === '/m/b.wt' };
      return { ok: true, value: null };
    });
    expect(await files.list('/m')).toEqual([
      { name: 'Sub', path: '/m/Sub', dir: true },
      { name: 'b.wt', path: '/m/b.wt', dir: false },
    ]);
    expect(await files.read('/m/b.wt')).toEqual(new Uint8Array([9, 8]));
    await files.write('/m/c.wav', new Uint8Array([1, 2]));
    await files.mkdir('/m/New');
    await files.rename('/m/c.wav', '/m/d.wav');
    expect(await files.exists('/m/b.wt')).toBe(true);
    expect(requests.map(({ id: _, ...r }) => r)).toEqual([
      { type: 'files', op: 'list', path: '/m' },
      { type: 'files', op: 'read', path: '/m/b.wt' },
      { type: 'files', op: 'write', path: '/m/c.wav', data: 'AQI=' },
      { type: 'files', op: 'mkdir', path: '/m/New' },
      { type: 'files', op: 'rename', path: '/m/c.wav', to: '/m/d.wav' },
      { type: 'files', op: 'exists', path: '/m/b.wt' },
    ]);
    expect(files.join('/m', 'e.wav')).toBe('/m/e.wav');
  });

  it.each([
    ['the plugin host’s error', { ok: false, error: 'No such file' }, 'No such file'],
    ['the default text', { ok: false }, 'The plugin couldn’t do that.'],
    ['a listing that is not entries', { ok: true, value: [{ name: 'a.wav' }] }, 'not a list of entries'],
  ])('fails with %s', async (_, reply, text) => {
    const { files } = await backendWith(() => reply);
    await expect(files.list('/m')).rejects.toThrow(text);
  });
});
