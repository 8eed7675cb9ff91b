// The platform layer in Chromium: flags in each setting, picking and saving, and the browser's file storage.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { newContext, useBrowserSite } from './harness';
import type { FileBackend } from '../../src/lib/platform/fileBackends';
import type * as Files from '../../src/lib/platform/files';

const env = useBrowserSite();

interface PlatformTest {
  flags: Record<string, boolean>;
  browserFiles: FileBackend;
  pickFiles: typeof Files.pickFiles;
  readFileBytes: typeof Files.readFileBytes;
  saveFile: typeof Files.saveFile;
  initLogging: () => Promise<void>;
  log: (level: 'info' | 'warn' | 'error', text: string) => void;
}

declare global {
  interface Window {
    platformTest: PlatformTest;
  }
}

/** Opens the test page in a fresh context, after `init` has run in it at document start. */
async function openPage(init?: string): Promise<Page> {
  const context = await newContext(env.browser);
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  await page.goto(`${env.url}tests/pages/platform.html`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return page;
}

describe('platform flags in the browser', () => {
  it.each([
    ['a plain browser', undefined, { isNativeShell: false, isPluginHost: false }],
    [
      'the native shell',
      'window.__LUMATROPE_HOST__ = { invoke: async () => null, listen: async () => () => {} };',
      { isNativeShell: true, isPluginHost: false },
    ],
    [
      'a plugin host',
      'window.__LUMATROPE_PLUGIN__ = true; window.ipc = { postMessage() {} };',
      { isNativeShell: false, isPluginHost: true },
    ],
    ['a plugin flag of the text "true"', 'window.__LUMATROPE_PLUGIN__ = "true";', { isNativeShell: false, isPluginHost: false }],
  ])('reads %s at load', async (_, init, expected) => {
    const page = await openPage(init);
    const flags = await page.evaluate(() => window.platformTest.flags);
    expect(flags).toMatchObject({ ...expected, isIPad: false, isMacDesktop: false, isIPadPlugin: false });
    const installed = await page.evaluate(() => '__ltPlugin' in window);
    expect(installed).toBe(expected.isPluginHost);
    await page.context().close();
  });
});

describe('picking and saving in a plain browser', () => {
  it('answers the picked files in order and reads their bytes, leaving one hidden input', async () => {
    const page = await openPage();
    const chooser = page.waitForEvent('filechooser');
    const picked = page.evaluate(async () => {
      const files = await window.platformTest.pickFiles('.wav,.wt');
      return Promise.all(files.map(async (f) => [f.name, Array.from(await window.platformTest.readFileBytes(f))]));
    });
    const fileChooser = await chooser;
    expect(fileChooser.isMultiple()).toBe(true);
    await fileChooser.setFiles([
      { name: 'b.wav', mimeType: 'audio/wav', buffer: Buffer.from([1, 2]) },
      { name: 'a.wt', mimeType: 'application/octet-stream', buffer: Buffer.from([3]) },
    ]);
    expect(await picked).toEqual([
      ['b.wav', [1, 2]],
      ['a.wt', [3]],
    ]);
    // A pick left open ends empty when the next one starts, and only the newest input stays.
    const second = page.waitForEvent('filechooser');
    const unfinished = page.evaluate(async () => (await window.platformTest.pickFiles('image/*', false)).length);
    expect((await second).isMultiple()).toBe(false);
    await page.evaluate(() => {
      void window.platformTest.pickFiles('.wt');
    });
    expect(await unfinished).toBe(0);
    const inputs = await page.evaluate(() =>
      [...document.querySelectorAll('input[type=file]')].map((i) => (i as HTMLInputElement).accept),
    );
    expect(inputs).toEqual(['.wt']);
    await page.context().close();
  });

  it('saves by downloading the bytes under the suggested name', async () => {
    const page = await openPage();
    const download = page.waitForEvent('download');
    const result = await page.evaluate(() => window.platformTest.saveFile(new Uint8Array([82, 73, 70, 70]), 'Pad.wav', []));
    expect(result).toEqual({});
    const file = await download;
    expect(file.suggestedFilename()).toBe('Pad.wav');
    const stream = await file.createReadStream();
    const chunks: Buffer[] = [];
    for await (const chunk of stream) chunks.push(chunk as Buffer);
    expect(Buffer.concat(chunks)).toEqual(Buffer.from('RIFF'));
    await page.context().close();
  });
});

describe('browserFiles', () => {
  it('writes, lists, reads, renames and tests paths in the private "library" folder', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const files = window.platformTest.browserFiles;
      const bytes = (...v: number[]) => new Uint8Array(v);
      await files.write('wave10.wav', bytes(1));
      await files.write('wave2.wav', bytes(2));
      await files.write('notes.txt', bytes(3));
      await files.write('.hidden.wav', bytes(4));
      await files.write('Pack/Deep/a.wt', bytes(5, 6));
      await files.mkdir('Empty/Inner');
      await files.write('wave2.wav', bytes(7, 8, 9));
      const top = await files.list('');
      const deep = await files.list('Pack/Deep');
      const read = Array.from(await files.read('wave2.wav'));
      await files.rename('Pack/Deep/a.wt', 'Pack/b.wt');
      await files.rename('wave10.wav', 'wave10.wav');
      const afterRename = await files.list('Pack');
      const exists = await Promise.all(
        ['Pack/b.wt', 'Pack/Deep/a.wt', 'Pack', 'Empty/Inner', 'missing.wav', 'missing/a.wav', 'wave10.wav', ''].map((p) =>
          files.exists(p),
        ),
      );
      // The library lives in its own folder at the top of the storage.
      const root = await navigator.storage.getDirectory();
      const topNames: string[] = [];
      for await (const name of (root as unknown as { keys(): AsyncIterable<string> }).keys()) topNames.push(name);
      const failures: string[] = [];
      for (const attempt of [
        () => files.read('missing.wav'),
        () => files.list('missing'),
        () => files.rename('missing.wav', 'x.wav'),
      ]) {
        await attempt().then(
          () => failures.push('no failure'),
          (e: Error) => failures.push(e.name),
        );
      }
      return {
        top,
        deep,
        read,
        afterRename,
        exists,
        topNames,
        failures,
        joined: [files.join('', 'a.wav'), files.join('sub', 'a.wav')],
      };
    });
    expect(outcome.top).toEqual([
      { name: 'Empty', path: 'Empty', dir: true },
      { name: 'Pack', path: 'Pack', dir: true },
      { name: 'wave2.wav', path: 'wave2.wav', dir: false },
      { name: 'wave10.wav', path: 'wave10.wav', dir: false },
    ]);
    expect(outcome.deep).toEqual([{ name: 'a.wt', path: 'Pack/Deep/a.wt', dir: false }]);
    expect(outcome.read).toEqual([7, 8, 9]);
    expect(outcome.afterRename).toEqual([
      { name: 'Deep', path: 'Pack/Deep', dir: true },
      { name: 'b.wt', path: 'Pack/b.wt', dir: false },
    ]);
    expect(outcome.exists).toEqual([true, false, true, true, false, false, true, false]);
    expect(outcome.topNames).toEqual(['library']);
    expect(outcome.failures).toEqual(['NotFoundError', 'NotFoundError', 'NotFoundError']);
    expect(outcome.joined).toEqual(['a.wav', 'sub/a.wav']);
    await page.context().close();
  });
});

describe('browserFiles refusing paths the storage would misread', () => {
  it('refuses ".", "..", an empty file name and NUL before making anything, for write, mkdir and rename', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const files = window.platformTest.browserFiles;
      const bytes = new Uint8Array([1]);
      await files.write('kept.wav', bytes);
      const failures: string[] = [];
      for (const attempt of [
        () => files.write('a/./b.wav', bytes),
        () => files.write('dir/', bytes),
        () => files.write('nul\u0000.wav', bytes),
        () => files.write('up/../x.wav', bytes),
        () => files.write('', bytes),
        () => files.mkdir('made/..'),
        () => files.mkdir('n\u0000d'),
        () => files.rename('kept.wav', 'c/./kept.wav'),
        () => files.rename('kept.wav', 'moved/'),
      ]) {
        await attempt().then(
          () => failures.push('no failure'),
          (e: Error) => failures.push(e.message),
        );
      }
      const library = await (await navigator.storage.getDirectory()).getDirectoryHandle('library');
      const names: string[] = [];
      for await (const name of (library as unknown as { keys(): AsyncIterable<string> }).keys()) names.push(name);
      return { failures, names: names.sort() };
    });
    const refused = (path: string) => `Can’t use “${path}” as a file path in the browser’s storage`;
    expect(outcome.failures).toEqual([
      refused('a/./b.wav'),
      refused('dir/'),
      refused('nul\u0000.wav'),
      refused('up/../x.wav'),
      refused(''),
      refused('made/..'),
      refused('n\u0000d'),
      refused('c/./kept.wav'),
      refused('moved/'),
    ]);
    // Nothing was made on the way, and the file a refused rename names is still there.
    expect(outcome.names).toEqual(['kept.wav']);
    await page.context().close();
  });

  it.each([
    ['write', 'a backslash in the first part', 'new1\\x/kept.wav'],
    ['write', 'a backslash in a middle part', 'new1/back\\slash/x.wav'],
    ['write', 'a backslash in the last part', 'new1/back\\slash.wav'],
    ['mkdir', 'a backslash in the first part', 'a\\b/new2'],
    ['mkdir', 'a backslash in a middle part', 'new2/a\\b/c'],
    ['mkdir', 'a backslash in the last part', 'new2/a\\b'],
    ['write', 'a lone high surrogate', 'new3/\uD800x.wav'],
    ['mkdir', 'a lone low surrogate', 'new3/\uDC00'],
    ['rename', 'a backslash in the new name', 'new4/b\\c.wav'],
  ])('refuses a %s with %s, leaving nothing made', async (op, _, path) => {
    const page = await openPage();
    const outcome = await page.evaluate(
      async ({ op, encoded }) => {
        // Passed and answered as JSON text, whose escapes carry a lone surrogate intact.
        const path = JSON.parse(encoded) as string;
        const files = window.platformTest.browserFiles;
        const bytes = new Uint8Array([1]);
        if (op === 'rename') await files.write('kept.wav', bytes);
        const attempt =
          op === 'write' ? files.write(path, bytes) : op === 'mkdir' ? files.mkdir(path) : files.rename('kept.wav', path);
        const failure = await attempt.then(
          () => 'no failure',
          (e: Error) => e.message,
        );
        // Made here when the refusal left even the library folder unmade.
        const library = await (await navigator.storage.getDirectory()).getDirectoryHandle('library', { create: true });
        const names: string[] = [];
        for await (const name of (library as unknown as { keys(): AsyncIterable<string> }).keys()) names.push(name);
        return { failure: JSON.stringify(failure), names };
      },
      { op, encoded: JSON.stringify(path) },
    );
    expect(outcome.failure).toBe(JSON.stringify(`Can’t use “${path}” as a file path in the browser’s storage`));
    expect(outcome.names).toEqual(op === 'rename' ? ['kept.wav'] : []);
    await page.context().close();
  });
});

describe('the logging bridge in the native shell', () => {
  it('sends an uncaught error as one "Uncaught: " line and each console line once', async () => {
    const page = await openPage(`
      window.hostLog = [];
      window.__LUMATROPE_HOST__ = {
        invoke: async (cmd, args) => { if (cmd === 'plugin:log|log') window.hostLog.push([args.level, args.message]); return null; },
        listen: async () => () => {},
      };`);
    const lines = await page.evaluate(async () => {
      await window.platformTest.initLogging();
      await window.platformTest.initLogging();
      setTimeout(() => {
        throw new Error('exploded');
      });
      await new Promise((resolve) => setTimeout(resolve, 50));
      console.warn('careful', { n: 1 });
      window.platformTest.log('info', 'hello');
      window.platformTest.log('error', 'broken');
      await new Promise((resolve) => setTimeout(resolve, 0));
      return (window as unknown as { hostLog: [number, string][] }).hostLog;
    });
    expect(lines[0][1]).toMatch(/^Frontend started \(Mozilla\//);
    // A script run by the test has no file name, only a line.
    expect(lines.slice(1)).toEqual([
      [5, expect.stringMatching(/^Uncaught: Uncaught Error: exploded at \S*:\d+$/)],
      [4, 'careful {"n":1}'],
      [3, 'hello'],
      [5, 'broken'],
    ]);
    await page.context().close();
  });
});
