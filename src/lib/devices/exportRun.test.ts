// One export, with the real DSP module and fake dialogs: where the files go, the messages, and cancels.
import { beforeAll, describe, expect, it } from 'vitest';
import { decodeSurgeFile, decodeWavFile, dspReady, encodeWav, flattenFrames } from '../dsp/dsp';
import { clmChunk, interleavedWav } from '../importing/testFiles';
import { memoryFiles } from '../library/memoryFiles';
import type { SaveResult } from '../platform/files';
import { DeviceFolderStore } from './deviceFolders.svelte';
import {
  convertAll,
  convertQuestion,
  folderOfFilesMessage,
  runExport,
  type ConvertAllEnvironment,
  type ExportEnvironment,
  type ExportRequest,
} from './exportRun';
import { exportTargets } from './exportTargets';

beforeAll(() => dspReady());

const targets = exportTargets();
const target = (id: string) => targets.find((t) => t.id === id)!;
const frames = (n: number, size = 2048) =>
  Array.from({ length: n }, (_, i) =>
    Float32Array.from({ length: size }, (_, t) => Math.sin((2 * Math.PI * t) / size) * ((i + 1) / n)),
  );

function setUp(over: Partial<ExportEnvironment> = {}, answers: { save?: SaveResult; folder?: string | null; pressed?: string } = {}) {
  const files = memoryFiles(['/out']);
  const store = new DeviceFolderStore({ files, storage: () => undefined, chooseFolder: async () => null, randomUuid: () => 'u' });
  const saved: { bytes: Uint8Array; path: string; filters: unknown }[] = [];
  const exported: { paths: string[]; folder?: string }[] = [];
  const titles: string[] = [];
  const labels: string[] = [];
  const questions: string[] = [];
  const env: ExportEnvironment = {
    store,
    confirm: async (question, okLabel) => {
      questions.push(question);
      return (answers.pressed ?? okLabel) === okLabel;
    },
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
  return { env, store, files, saved, exported, titles, labels, questions };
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

  it.each([
    { what: 'a new file', target: 'deluge', there: [], pressed: 'Replace', question: null, written: true },
    {
      what: 'a file the card has',
      target: 'deluge',
      there: ['Pad.wav'],
      pressed: 'Replace',
      question: 'Deluge already has “Pad.wav”. Replace it?',
      written: true,
    },
    { what: 'a refused replacement', target: 'deluge', there: ['Pad.wav'], pressed: 'Cancel', question: 'Deluge', written: false },
    {
      what: 'a set with one file there',
      target: 'piston-honda',
      there: ['4.wav'],
      pressed: 'Replace',
      question: 'Piston Honda Mk III already has “4.wav”. Replace it?',
      written: true,
    },
    {
      what: 'a set with three files there',
      target: 'piston-honda',
      there: ['1.wav', '2.wav', '8.wav'],
      pressed: 'Cancel',
      question: 'Piston Honda Mk III already has 3 of these files. Replace them?',
      written: false,
    },
  ])('sends $what into a linked folder, asking before it replaces anything', async (c) => {
    const s = setUp({}, { pressed: c.pressed });
    const profile = target(c.target).profile!;
    const folder = { id: 'f1', name: profile.name, profileId: profile.id, path: '/card' };
    const dir = s.store.tableDir(folder);
    const old = Uint8Array.of(1, 2, 3);
    for (const name of c.there) s.files.files.set(`${dir}/${name}`, old);
    const message = await runExport(request({ target: target(c.target), folder, name: 'Pad' }), s.env);
    if (c.question === null) expect(s.questions).toEqual([]);
    else expect(s.questions).toEqual([expect.stringContaining(c.question)]);
    expect(message === null).toBe(!c.written);
    for (const name of c.there) expect(s.files.files.get(`${dir}/${name}`) === old).toBe(!c.written);
    // A refused send writes nothing and does not scan the folder again.
    expect(s.store.items[folder.id] === undefined).toBe(!c.written);
    if (!c.written) expect([...s.files.files.keys()].length).toBe(c.there.length);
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

describe('samples above full scale', () => {
  /** Two frames of a sine at 2048 whose first `over` samples are raised to 1.2. */
  const peaking = (over: number, peak = 1.2) => {
    const table = frames(2);
    for (let i = 0; i < over; i++) table[1][i] = peak * (i % 2 === 0 ? 1 : -1);
    return table;
  };
  const folder = { id: 'f1', name: 'Serum / Serum 2', profileId: 'serum', path: '/out' };
  it.each([
    { how: 'a device file', t: 'serum', over: 300, peak: 1.2, message: 'Exported Pad.wav; 300 samples above full scale were clipped' },
    { how: 'a device file at full scale', t: 'serum', over: 300, peak: 1, message: 'Exported Pad.wav' },
    { how: 'one clipped sample', t: 'vital', over: 1, peak: 1.2, message: 'Exported Pad.wav; 1 sample above full scale was clipped' },
    { how: 'a Surge file, which keeps them', t: 'surge-xt', over: 300, peak: 1.2, message: 'Exported Pad.wt' },
    { how: 'the own form', t: 'lumatrope', over: 2, peak: 1.2, message: 'Exported Pad.wav; 2 samples above full scale were clipped' },
    { how: 'a card set', t: 'piston-honda', over: 0, peak: 1.2, message: 'Exported 8 files to out' },
    {
      how: 'a send into a folder',
      t: 'serum',
      over: 5,
      peak: -1.5,
      message: 'Saved to Serum / Serum 2: Pad.wav; 5 samples above full scale were clipped',
    },
  ])('says how many were clipped for $how', async ({ t, over, peak, message }) => {
    const s = setUp();
    const linked = message.startsWith('Saved to') ? folder : undefined;
    const table = { name: 'Table', frames: peaking(over, peak), frameSize: 2048, shape: { cols: 2, rows: 1, layers: 1 } };
    expect(await runExport(request({ target: target(t), folder: linked, name: 'Pad', table }), s.env)).toBe(message);
  });
});

describe('the question before converting', () => {
  const keeps = ['keeps 256 of its 300 frames'];
  const iso = (name: string) => `\u2068${name}\u2069`;

  it.each([
    { why: 'no file that loses anything', files: [{ name: 'a.wav' }, { name: 'b.wav', losses: [] }], question: null },
    {
      why: 'one file',
      files: [{ name: 'f1.wav', losses: keeps }, { name: 'ok.wav' }],
      question: { text: 'Converting changes 1 file for good:', losses: [`${iso('f1.wav')} keeps 256 of its 300 frames`] },
    },
    {
      why: 'one file that loses three things',
      files: [{ name: 'w.wav', losses: ['loses its last 3 samples', 'is mixed down to one channel', 'goes from 24-bit to 16-bit'] }],
      question: {
        text: 'Converting changes 1 file for good:',
        losses: [`${iso('w.wav')} loses its last 3 samples, is mixed down to one channel and goes from 24-bit to 16-bit`],
      },
    },
  ])('asks about $why', ({ files, question }) => {
    expect(convertQuestion(files)).toEqual(question);
  });

  it('names every one of seven files, and a name can’t turn the text after it around', () => {
    // U+202E (right-to-left override) would reverse everything after it up to the end of the paragraph.
    const names = ['a.wav', 'b.wav', 'c.wav', 'evil\u202Evaw.exe.wav', 'e.wav', 'f.wav', 'g.wav'];
    const question = convertQuestion(names.map((name) => ({ name, losses: ['is mixed down to one channel'] })))!;
    expect(question.text).toBe('Converting changes 7 files for good:');
    expect(question.losses).toEqual(names.map((name) => `\u2068${name}\u2069 is mixed down to one channel`));
  });
});

describe('Convert all', () => {
  const folder = { id: 'f', name: 'Serum / Serum 2', profileId: 'serum', path: '/synth' };
  const wave = Float32Array.from({ length: 2048 }, (_, t) => Math.sin((2 * Math.PI * t) / 2048) * 0.5);
  const mono = () => encodeWav(flattenFrames(Array.from({ length: 3 }, () => wave)), 6144, 44100, 16, false, 0, 0);
  const big = () => encodeWav(flattenFrames(Array.from({ length: 300 }, () => wave)), 2048, 44100, 32, true, 0, 0);

  function converting(answers: ((files: Map<string, Uint8Array>) => boolean)[]) {
    const files = memoryFiles(['/synth']);
    const store = new DeviceFolderStore({ files, storage: () => undefined, chooseFolder: async () => null, randomUuid: () => 'u' });
    const asked: string[][] = [];
    const labels: string[] = [];
    const env: ConvertAllEnvironment = {
      store,
      ask: async (question) => {
        asked.push(question.losses);
        return answers[asked.length - 1]?.(files.files) ?? false;
      },
      runBusy: async (label, work) => {
        labels.push(label);
        return work();
      },
    };
    return { files, store, env, asked, labels };
  }

  const iso = (name: string) => `\u2068${name}\u2069`;
  const keepsBig = `${iso('big.wav')} keeps 256 of its 300 frames`;
  const mixesSong = `${iso('song.wav')} is mixed down to one channel`;
  const leftSong = 'song.wav changed since it was read; it was left as it is.';
  const wideA = interleavedWav([wave, wave.map((x) => -x)], 16, [clmChunk(2048)]);
  const wideB = interleavedWav([wave, wave.map((x) => -x / 2)], 16, [clmChunk(2048)]);
  const writing = (bytes: Uint8Array, ok: boolean) => (files: Map<string, Uint8Array>) => (files.set('/synth/song.wav', bytes), ok);

  it.each([
    {
      why: 'cancelled when asked again',
      second: () => false,
      song: wideA,
      notice: `Converted 1 file in Serum / Serum 2. ${leftSong}`,
    },
    {
      why: 'changed once more while asked again',
      second: writing(wideB, true),
      song: wideB,
      notice: `Converted 1 file in Serum / Serum 2. ${leftSong}`,
    },
    { why: 'converted when asked again', second: () => true, song: undefined, notice: 'Converted 2 files in Serum / Serum 2' },
  ])('asks again about a file that changed while the question was open: $why', async ({ second, song, notice }) => {
    const s = converting([writing(wideA, true), second]);
    s.files.files.set('/synth/big.wav', big());
    s.files.files.set('/synth/song.wav', mono());
    expect(await convertAll(folder, s.env)).toBe(notice);
    expect(s.asked).toEqual([[keepsBig], [mixesSong]]);
    const now = s.files.files.get('/synth/song.wav')!;
    // A file left is as it was last written, never mixed down; one converted when asked again is.
    if (song) expect(now).toEqual(song);
    else expect(decodeWavFile(now).channels).toBe(1);
    expect(decodeWavFile(s.files.files.get('/synth/big.wav')!).samples.length).toBe(256 * 2048);
  });

  it('scans the folder once before asking and once at the end, however many files it rewrites', async () => {
    const s = converting([]);
    for (let i = 0; i < 40; i++) s.files.files.set(`/synth/t${i}.wav`, mono());
    s.files.calls.length = 0;
    expect(await convertAll(folder, s.env)).toBe('Converted 40 files in Serum / Serum 2');
    expect(s.files.calls.filter((c) => c.startsWith('list '))).toHaveLength(2);
    expect(s.asked).toEqual([]);
    expect(s.labels.filter((l) => l.endsWith(' of 40'))).toHaveLength(40);
    expect(s.labels).toContain('Converting in Serum / Serum 2… 40 of 40');
  });
});
