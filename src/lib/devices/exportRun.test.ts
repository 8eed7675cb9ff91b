// One export, with the real DSP module and fake dialogs: where the files go, the messages, and cancels.
import { beforeAll, describe, expect, it } from 'vitest';
import { decodeSurgeFile, decodeWavFile, dspReady } from '../dsp/dsp';
import { memoryFiles } from '../library/memoryFiles';
import type { SaveResult } from '../platform/files';
import { DeviceFolderStore } from './deviceFolders.svelte';
import { folderOfFilesMessage, runExport, type ExportEnvironment, type ExportRequest } from './exportRun';
import { exportTargets } from './exportTargets';

beforeAll(() => dspReady());

const targets = exportTargets();
const target = (id: string) => targets.find((t) => t.id === id)!;
const frames = (n: number, size = 2048) =>
  Array.from({ length: n }, (_, i) =>
    Float32Array.from({ length: size }, (_, t) => Math.sin((2 * Math.PI * t) / size) * ((i + 1) / n)),
  );

function setUp(over: Partial<ExportEnvironment> = {}, answers: { save?: SaveResult; folder?: string | null } = {}) {
  const files = memoryFiles(['/out']);
  const store = new DeviceFolderStore({ files, storage: () => undefined, chooseFolder: async () => null, randomUuid: () => 'u' });
  const saved: { bytes: Uint8Array; path: string; filters: unknown }[] = [];
  const exported: { paths: string[]; folder?: string }[] = [];
  const titles: string[] = [];
  const labels: string[] = [];
  const env: ExportEnvironment = {
    store,
    saveFile: async (bytes, path, filters) => {
      saved.push({ bytes, path, filters });
      return answers.save ?? {};
    },
    exportFiles: async (items, folder) => {
      exported.push({ paths: items.map((i) => i.path), folder });
      return {};
    },
    chooseFolder: async (title) => {
      titles.push(title);
      return answers.folder === undefined ? '/out' : answers.folder;
    },
    runBusy: async (label, work) => {
      labels.push(label);
      return work();
    },
    nativeShell: true,
    pluginHost: false,
    iPad: false,
    ...over,
  };
  return { env, files, saved, exported, titles, labels };
}

const request = (over: Partial<ExportRequest> & { target: ExportRequest['target'] }): ExportRequest => ({
  name: '',
  table: { name: 'Table', frames: frames(64), frameSize: 2048, shape: { cols: 8, rows: 8, layers: 1 } },
  frameSize: 2048,
  bits: 32,
  sampleRate: 44100,
  tagFrameSize: true,
  wt3d: false,
  ...over,
});

describe('exporting', () => {
  it('saves one device file under the table’s name with the target’s filter', async () => {
    const s = setUp({}, { save: { where: 'Files' } });
    expect(await runExport(request({ target: target('vital'), name: '  ' }), s.env)).toBe('Exported Table.wav to Files');
    expect(s.saved[0].filters).toEqual([{ name: 'Vital', extensions: ['wav'] }]);
    expect(s.labels).toEqual(['Exporting Table.wav…']);
  });

  it.each([
    { how: 'a device file', t: 'vital', suggested: 'Table.wav' },
    { how: 'a WAV of the user’s choosing', t: 'other', suggested: 'wavetable.wav' },
  ])('names the file the save dialog wrote, for $how', async ({ t, suggested }) => {
    const s = setUp({}, { save: { path: '/home/u/Sounds/My pad.wav', where: 'Sounds' } });
    expect(await runExport(request({ target: target(t), name: '' }), s.env)).toBe('Exported My pad.wav to Sounds');
    expect(s.saved[0].path).toBe(suggested);
  });

  it('ends silently on a cancelled save dialog', async () => {
    const s = setUp({}, { save: false });
    expect(await runExport(request({ target: target('other') }), s.env)).toBeNull();
  });

  it('writes a card set into the folder chosen in the desktop program', async () => {
    const s = setUp();
    expect(await runExport(request({ target: target('piston-honda') }), s.env)).toBe('Exported 8 files to out');
    expect(s.titles).toEqual(['Choose where to put the Piston Honda Mk III files']);
    expect([...s.files.files.keys()]).toEqual(['1', '2', '3', '4', '5', '6', '7', '8'].map((n) => `/out/${n}.wav`));
  });

  it.each([
    { where: 'a plain browser', over: { nativeShell: false }, result: 'throws' },
    { where: 'a plugin host', over: { nativeShell: false, pluginHost: true }, result: 'Exported 8 files' },
  ])('hands a card set over, or refuses it, in $where', async ({ over, result }) => {
    const s = setUp(over);
    const run = runExport(request({ target: target('piston-honda'), name: 'Set' }), s.env);
    if (result === 'throws') await expect(run).rejects.toThrow(folderOfFilesMessage);
    else {
      expect(await run).toBe(result);
      expect(s.exported).toEqual([{ paths: ['1.wav', '2.wav', '3.wav', '4.wav', '5.wav', '6.wav', '7.wav', '8.wav'], folder: 'Set' }]);
    }
  });

  it('writes the own form at the chosen size with its shape, and names an unnamed file wavetable.wav', async () => {
    const s = setUp();
    const message = await runExport(request({ target: target('lumatrope'), frameSize: 512, bits: 16, wt3d: true }), s.env);
    expect(message).toBe('Exported wavetable.wav');
    const record = decodeWavFile(s.saved[0].bytes);
    expect([record.samples.length, record.frameSizeHint, record.bitsPerSample]).toEqual([64 * 512, 512, 16]);
    expect(record.grid).toEqual({ cols: 8, rows: 8, layers: 1 });
  });

  it('writes other tools’ WAV untagged when asked', async () => {
    const s = setUp();
    await runExport(request({ target: target('other'), name: 'Plain', tagFrameSize: false }), s.env);
    expect(s.saved[0].path).toBe('Plain.wav');
    expect(decodeWavFile(s.saved[0].bytes).frameSizeHint).toBeUndefined();
  });

  it.each(targets.map((t) => ({ label: t.label, t })))('exports for $label in the desktop program', async ({ t }) => {
    const s = setUp();
    const message = await runExport(request({ target: t, name: 'Pad' }), s.env);
    expect(message).toMatch(/^Exported /);
    const written = [...s.saved.map((f) => [f.path, f.bytes] as const), ...s.files.files.entries()];
    expect(written.length).toBeGreaterThan(0);
    for (const [path, bytes] of written) {
      const record = path.endsWith('.wt') ? decodeSurgeFile(bytes) : decodeWavFile(bytes);
      expect(record.samples.length).toBeGreaterThan(0);
    }
  });
});
