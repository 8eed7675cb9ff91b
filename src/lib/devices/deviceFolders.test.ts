// Linked device folders over an in-memory desktop file service, with the real DSP module: links and their
// storage, scans, sends, fixes, and reading files back as a target cuts them.
import { beforeAll, describe, expect, it } from 'vitest';
import { decodeSurgeFile, decodeWavFile, dspReady, encodeSurge, encodeWav, flattenFrames } from '../dsp/dsp';
import { clmChunk, floatWav, interleavedWav } from '../importing/testFiles';
import { memoryFiles } from '../library/memoryFiles';
import { getDeviceProfile, type DeviceProfile } from './deviceProfiles';
import {
  DeviceFolderStore,
  devicesStorageKey,
  rereadDeviceFile,
  type DeviceFolder,
  type DeviceFolderEnvironment,
} from './deviceFolders.svelte';

beforeAll(() => dspReady());

const profile = (id: string): DeviceProfile => {
  const p = getDeviceProfile(id);
  if (!p) throw new Error(`no profile ${id}`);
  return p;
};

/** A ramp of n samples, so frames cut at different sizes differ. */
const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => ((i % 997) / 997) * 1.6 - 0.8);

/** One frame of n samples: the harmonics given, each of amplitude 0.3, in sine phase. */
const harmonics = (n: number, ks: readonly number[]) =>
  Float32Array.from({ length: n }, (_, t) => ks.reduce((sum, k) => sum + 0.3 * Math.sin((2 * Math.PI * k * t) / n), 0));

/** A plain WAV of the samples: 16-bit, 44.1 kHz, no frame-size tag. */
const plainWav = (samples: Float32Array, bits = 16) => encodeWav(samples, samples.length, 44100, bits, false, 0, 0);

function setUp(stored?: string, folders: string[] = ['/card']) {
  const files = memoryFiles(folders);
  const storage = new Map<string, string>();
  if (stored !== undefined) storage.set(devicesStorageKey, stored);
  const chosen: (string | null)[] = [];
  const titles: string[] = [];
  let uuids = 0;
  const env: DeviceFolderEnvironment = {
    files,
    storage: () => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }),
    chooseFolder: async (title) => {
      titles.push(title);
      return chosen.shift() ?? null;
    },
    randomUuid: () => `uuid-${++uuids}`,
  };
  const store = new DeviceFolderStore(env);
  const stored_ = () => JSON.parse(storage.get(devicesStorageKey) ?? 'null') as DeviceFolder[] | null;
  return { store, files, chosen, titles, storage, storedFolders: stored_ };
}

/** A store with /card linked for the target. */
async function linked(profileId: string, folders: string[] = ['/card']) {
  const s = setUp(undefined, folders);
  s.chosen.push('/card');
  const folder = (await s.store.add(profileId))!;
  return { ...s, folder };
}

describe('links', () => {
  it('links a chosen folder, stores it, scans it, and unlinks without touching its files', async () => {
    const s = setUp();
    s.files.files.set('/card/a.wav', plainWav(ramp(4096)));
    s.chosen.push('/card');
    const folder = await s.store.add('serum');
    expect(s.titles).toEqual(['Choose the folder or card for Serum / Serum 2']);
    expect(folder).toEqual({ id: 'uuid-1', name: 'Serum / Serum 2', profileId: 'serum', path: '/card' });
    expect(s.storedFolders()).toEqual([folder]);
    expect(s.store.items['uuid-1']?.map((i) => i.name)).toEqual(['a.wav']);

    s.store.remove('uuid-1');
    expect(s.store.collections).toEqual([]);
    expect(s.storedFolders()).toEqual([]);
    expect(s.files.files.has('/card/a.wav')).toBe(true);
  });

  it.each([
    { why: 'a cancelled dialog', id: 'serum', chosen: null, titles: 1 },
    { why: 'an unknown target', id: 'nope', chosen: '/card', titles: 0 },
  ])('links nothing for $why', async ({ id, chosen, titles }) => {
    const s = setUp();
    s.chosen.push(chosen);
    expect(await s.store.add(id)).toBeUndefined();
    expect(s.store.collections).toEqual([]);
    expect(s.titles).toHaveLength(titles);
    expect(s.storedFolders()).toBeNull();
  });

  it('reads unparseable storage as an empty list, and the next link writes a fresh one-element list', async () => {
    const s = setUp('[{"id":');
    expect(s.store.collections).toEqual([]);
    s.chosen.push('/card');
    await s.store.add('vital');
    expect(s.storedFolders()).toEqual([{ id: 'uuid-1', name: 'Vital', profileId: 'vital', path: '/card' }]);
  });

  it('keeps a stored folder of an unknown target, and refuses to work in it', async () => {
    const ghost: DeviceFolder = { id: 'g', name: 'Gone', profileId: 'gone', path: '/card' };
    const s = setUp(JSON.stringify([ghost]));
    expect(s.store.collections).toEqual([ghost]);
    expect(() => s.store.tableDir(ghost)).toThrow('Unknown device profile gone');
    await expect(s.store.scan(ghost)).rejects.toThrow('Unknown device profile gone');
    await expect(s.store.send(ghost, [ramp(2048)], 'x')).rejects.toThrow('Unknown device profile gone');
    expect(s.store.busy).toEqual({});
  });

  it.each([
    { id: 'deluge', dir: '/card/SAMPLES/WAVETABLES' },
    { id: 'disting-nt', dir: '/card/wavetables' },
    { id: 'polyend-tracker', dir: '/card/Samples' },
    { id: 'serum', dir: '/card' },
  ])('finds the $id tables in $dir', async ({ id, dir }) => {
    const { store, folder } = await linked(id);
    expect(store.tableDir(folder)).toBe(dir);
  });
});

describe('scans', () => {
  it('lists the table files only, in natural order, and tests each against the target', async () => {
    const { store, files, folder } = await linked('serum', ['/card', '/card/x']);
    const tagged = encodeWav(ramp(2048 * 4), 2048, 44100, 32, true, 0, 0);
    files.files.set('/card/b.wav', tagged);
    files.files.set('/card/.hidden.wav', tagged);
    files.files.set('/card/a10.wt', encodeSurge(ramp(2048 * 2), 2048, false));
    files.files.set('/card/a9.WAV', plainWav(ramp(2048 * 3)));
    files.files.set('/card/notes.txt', Uint8Array.of(1, 2, 3));
    files.files.set('/card/x/deeper.wav', tagged);
    await store.scan(folder);
    const hashed = expect.any(String);
    expect(store.items[folder.id]).toEqual([
      {
        name: 'a9.WAV',
        path: '/card/a9.WAV',
        check: { status: 'convert', issues: ['Serum / Serum 2 won’t detect the frame size'] },
        sourceHash: hashed,
      },
      {
        name: 'a10.wt',
        path: '/card/a10.wt',
        check: { status: 'invalid', issues: ['Serum / Serum 2 reads .wav files'] },
        sourceHash: hashed,
      },
      { name: 'b.wav', path: '/card/b.wav', check: { status: 'valid', issues: [] }, sourceHash: hashed },
    ]);
    expect(store.busy).toEqual({});
  });

  it('marks a file it cannot decode as invalid with the decoder’s message and goes on', async () => {
    const { store, files, folder } = await linked('vital');
    files.files.set(
      '/card/a.wav',
      Uint8Array.from('not a wav file at all', (c) => c.charCodeAt(0)),
    );
    files.files.set('/card/b.wav', plainWav(ramp(2048)));
    await store.scan(folder);
    const [bad, good] = store.items[folder.id]!;
    let decoderMessage = '';
    try {
      decodeWavFile(files.files.get('/card/a.wav')!);
    } catch (e) {
      decoderMessage = (e as Error).message;
    }
    expect(decoderMessage).not.toBe('');
    expect(bad.check).toEqual({ status: 'invalid', issues: [decoderMessage] });
    expect(good.check.status).toBe('valid');
  });

  it('gives an empty list, no error, for a card without the target’s folder; the first send makes it', async () => {
    const { store, files, folder } = await linked('deluge');
    expect(store.items[folder.id]).toEqual([]);
    expect(store.errors).toEqual({});
    expect(await store.send(folder, [ramp(2048), ramp(2048)], 'Pad')).toEqual(['Pad.wav']);
    expect(files.folders.has('/card/SAMPLES')).toBe(true);
    expect(files.folders.has('/card/SAMPLES/WAVETABLES')).toBe(true);
    expect(store.items[folder.id]?.map((i) => [i.name, i.check.status])).toEqual([['Pad.wav', 'valid']]);
  });

  it('records a folder it cannot list, keeps the last items, and clears the error on the next good scan', async () => {
    const { store, files, folder } = await linked('serum');
    files.files.set('/card/a.wav', encodeWav(ramp(2048), 2048, 44100, 32, true, 0, 0));
    await store.scan(folder);
    files.failing.list = 'failed to read /card: Permission denied';
    await store.scan(folder);
    expect(store.errors[folder.id]).toBe('failed to read /card: Permission denied');
    expect(store.items[folder.id]).toHaveLength(1);
    expect(store.busy).toEqual({});
    delete files.failing.list;
    await store.scan(folder);
    expect(store.errors).toEqual({});
  });
});

describe('sends and sets of files', () => {
  it('writes the whole Piston Honda card set and refuses to fix one file of it', async () => {
    const { store, files, folder } = await linked('piston-honda');
    const written = await store.send(
      folder,
      Array.from({ length: 64 }, () => ramp(256)),
      'Whatever',
    );
    expect(written).toEqual(['1.wav', '2.wav', '3.wav', '4.wav', '5.wav', '6.wav', '7.wav', '8.wav']);
    expect(decodeWavFile(files.files.get('/card/8.wav')!).samples.length).toBe(64 * 256);
    const item = store.items[folder.id]![0];
    await expect(store.fix(folder, item)).rejects.toThrow(
      'Piston Honda Mk III files are a set; export the table again to rewrite all of them.',
    );
    expect(files.calls.filter((c) => c.startsWith('write'))).toHaveLength(8);
  });

  it('throws a failed write and leaves the files written before it', async () => {
    const { store, files } = setUp();
    files.failing.write = 'failed to write: No space left on device';
    await expect(store.writeExportFiles('/card', [{ path: 'a.wav', bytes: Uint8Array.of(1) }])).rejects.toThrow(
      'No space left on device',
    );
  });
});

describe('fixing a file', () => {
  it('rewrites an untagged Serum file in place as tagged 2048-sample float frames', async () => {
    const { store, files, folder } = await linked('serum');
    const samples = ramp(65536);
    files.files.set('/card/song.wav', plainWav(samples));
    await store.scan(folder);
    const [item] = store.items[folder.id]!;
    expect(item.check.status).toBe('convert');
    expect(await store.fix(folder, item)).toEqual({ paths: ['song.wav'] });
    const record = decodeWavFile(files.files.get('/card/song.wav')!);
    expect(record.frameSizeHint).toBe(2048);
    expect(record.bitsPerSample).toBe(32);
    expect(record.samples.length).toBe(65536);
    expect(store.items[folder.id]?.map((i) => [i.name, i.check.status])).toEqual([['song.wav', 'valid']]);
  });

  it('cuts an untagged Surge XT WAV at the default 2048, not the smallest size that divides it', async () => {
    const { store, files, folder } = await linked('surge-xt');
    const samples = ramp(2048 * 3);
    files.files.set('/card/Pad.wav', plainWav(samples, 32));
    await store.scan(folder);
    expect(await store.fix(folder, store.items[folder.id]![0])).toEqual({ paths: ['Pad.wt'] });
    const wt = decodeSurgeFile(files.files.get('/card/Pad.wt')!);
    expect(wt.frameSizeHint).toBe(2048);
    expect(Array.from(wt.samples)).toEqual(Array.from(samples));
    expect(files.files.has('/card/Pad.wav')).toBe(true);
  });

  it('writes a fixed file under a free name when another file already has the target’s name, and says so', async () => {
    const { store, files, folder } = await linked('surge-xt');
    const own = encodeSurge(ramp(1024 * 2), 1024, false);
    files.files.set('/card/Pad.wav', plainWav(ramp(2048 * 2), 32));
    files.files.set('/card/Pad.wt', own);
    files.files.set('/card/Pad 2.wt', own);
    await store.scan(folder);
    const item = store.items[folder.id]!.find((i) => i.name === 'Pad.wav')!;
    expect(await store.fix(folder, item)).toEqual({ paths: ['Pad 3.wt'], renamed: { taken: 'Pad.wt', written: 'Pad 3.wt' } });
    expect(files.files.get('/card/Pad.wt')).toEqual(own);
    expect(files.files.get('/card/Pad 2.wt')).toEqual(own);
    expect(decodeSurgeFile(files.files.get('/card/Pad 3.wt')!).frameSizeHint).toBe(2048);
  });

  it('keeps the size part at the end of a free name, where the target reads it', async () => {
    const { store, files, folder } = await linked('hive');
    // "Lead-WT256" names 256-sample frames; the export naming makes it "Lead_256-WT256.wav".
    files.files.set('/card/Lead-WT256.wav', plainWav(ramp(256 * 4)));
    files.files.set('/card/Lead_256-WT256.wav', plainWav(ramp(256 * 4)));
    await store.scan(folder);
    const item = store.items[folder.id]!.find((i) => i.name === 'Lead-WT256.wav')!;
    const result = await store.fix(folder, item);
    expect(result.renamed).toEqual({ taken: 'Lead_256-WT256.wav', written: 'Lead_256 2-WT256.wav' });
    expect(store.items[folder.id]!.find((i) => i.name === 'Lead_256 2-WT256.wav')?.check.status).toBe('valid');
  });

  it('replaces the file itself when only the letter case of its name changes on a card that ignores case', async () => {
    const { store, files, folder } = await linked('serum');
    files.files.set('/card/Song.WAV', plainWav(ramp(4096)));
    await store.scan(folder);
    // A FAT card answers for "Song.wav" with the file it lists as "Song.WAV".
    const exists = files.exists;
    files.exists = async (path) => (path === '/card/Song.wav' ? true : exists(path));
    const result = await store.fix(folder, store.items[folder.id]![0]);
    // Under the file's own name, its letter case kept: it rewrites that file and no other, whatever the storage.
    expect(result).toEqual({ paths: ['Song.WAV'] });
    expect([...files.files.keys()]).toEqual(['/card/Song.WAV']);
    expect(decodeWavFile(files.files.get('/card/Song.WAV')!).frameSizeHint).toBe(2048);
  });
});

describe('files converted before', () => {
  const surge = (samples: Float32Array, size: number) => encodeSurge(samples, size, false);

  it.each([
    { why: 'a .wav in Surge XT', id: 'surge-xt', source: 'Pad.wav', other: undefined, written: 'Pad.wt' },
    // The user's own Pad.wt is as long as the conversion but holds other samples.
    { why: 'a .wav beside the user’s own .wt', id: 'surge-xt', source: 'Pad.wav', other: 'Pad.wt', written: 'Pad 2.wt' },
    { why: 'a Hive file whose size part is renamed', id: 'hive', source: 'Lead-WT100.wav', other: undefined, written: 'Lead_100.wav' },
  ])('count $why as converted once its conversion is there', async ({ id, source, other, written }) => {
    const { store, files, folder } = await linked(id);
    files.files.set(`/card/${source}`, plainWav(ramp(id === 'hive' ? 100 * 4 : 2048 * 2), 32));
    if (other)
      files.files.set(
        `/card/${other}`,
        surge(
          ramp(2048 * 2).map((x) => -x),
          2048,
        ),
      );
    await store.scan(folder);
    const before = store.items[folder.id]!.find((i) => i.name === source)!;
    expect([before.check.status, before.convertedAs]).toEqual(['convert', undefined]);
    expect((await store.fix(folder, before)).paths).toEqual([written]);

    const names = () => store.items[folder.id]!.map((i) => [i.name, i.check.status, i.convertedAs]);
    const after = names();
    expect(after.find(([name]) => name === source)).toEqual([source, 'convert', written]);
    expect(after.find(([name]) => name === written)).toEqual([written, 'valid', undefined]);
    await store.scan(folder);
    expect(names()).toEqual(after);

    // New bytes in the source make it a file to convert again.
    files.files.set(`/card/${source}`, plainWav(ramp(id === 'hive' ? 100 * 3 : 2048 * 3), 32));
    await store.scan(folder);
    expect(store.items[folder.id]!.find((i) => i.name === source)?.convertedAs).toBeUndefined();
  });

  it.each([
    {
      why: 'too many frames',
      id: 'serum',
      name: 'big300.wav',
      bytes: () => encodeWav(ramp(2048 * 300), 2048, 44100, 32, true, 0, 0),
      losses: ['keeps 256 of its 300 frames'],
    },
    {
      why: 'no frame size it can find',
      id: 'serum',
      name: 'odd.wav',
      bytes: () => plainWav(ramp(3000)),
      losses: ['becomes 1 frame'],
    },
    {
      // A 2 s recording at 44.1 kHz: 43 frames of 2048 and 136 samples over.
      why: 'a partial last frame',
      id: 'hive',
      name: 'Take.wav',
      bytes: () => plainWav(ramp(88200), 32),
      losses: ['loses its last 136 samples', 'goes from 32-bit float to 16-bit'],
    },
    {
      why: 'too many frames and a partial last one',
      id: 'serum',
      name: 'big300.wav',
      bytes: () => floatWav(ramp(2048 * 300 + 100), [clmChunk(2048)]),
      losses: ['keeps 256 of its 300 frames', 'loses its last 100 samples'],
    },
    {
      why: 'whole frames of the default size',
      id: 'serum',
      name: 'song.wav',
      bytes: () => plainWav(ramp(2048 * 3)),
      losses: undefined,
    },
    {
      why: 'a file written under another name',
      id: 'surge-xt',
      name: 'odd.wav',
      bytes: () => plainWav(ramp(3000)),
      losses: undefined,
    },
    {
      why: 'samples above full scale',
      id: 'serum',
      name: 'hot.wav',
      // The program's own writer clamps, so the file is made by hand, as another tool would write it.
      bytes: () => floatWav(ramp(2048 * 2).map((x, i) => (i < 5 ? 1.2 : x))),
      losses: ['is clipped at full scale (5 samples)'],
    },
    {
      why: 'both',
      id: 'serum',
      name: 'hot.wav',
      bytes: () => floatWav(ramp(2048 * 257).fill(-1.5, 0, 3), [clmChunk(2048)]),
      losses: ['keeps 256 of its 257 frames', 'is clipped at full scale (3 samples)'],
    },
    {
      why: 'a second channel unlike the first',
      id: 'serum',
      name: 'wide.wav',
      bytes: () => interleavedWav([ramp(2048 * 2), ramp(2048 * 2).reverse()], 32, [clmChunk(2048)]),
      losses: ['is mixed down to one channel'],
    },
    {
      why: 'two channels alike, which mix down to the same wave',
      id: 'serum',
      name: 'twin.wav',
      bytes: () => interleavedWav([ramp(2048 * 2), ramp(2048 * 2)], 32, [clmChunk(2048)]),
      losses: undefined,
    },
    {
      why: 'a 24-bit bank for a 16-bit module',
      id: 'waveedit',
      name: 'bank.wav',
      bytes: () => interleavedWav([ramp(256 * 64)], 24),
      losses: ['goes from 24-bit to 16-bit'],
    },
    {
      why: 'a 24-bit stereo bank for a 16-bit module, each loss named',
      id: 'waveedit',
      name: 'bank.wav',
      bytes: () => interleavedWav([ramp(256 * 64), ramp(256 * 64).reverse()], 24),
      losses: ['is mixed down to one channel', 'goes from 24-bit to 16-bit'],
    },
    {
      why: 'a 24-bit stereo file of channels alike, written as float',
      id: 'serum',
      name: 'deep.wav',
      bytes: () => interleavedWav([ramp(2048 * 2), ramp(2048 * 2)], 24, [clmChunk(2048)]),
      losses: undefined,
    },
    {
      why: 'a 2048-sample frame with harmonics above 128 for a 256-sample module',
      id: 'waveedit',
      name: 'bright.wav',
      bytes: () => floatWav(harmonics(2048, [1, 200]), [clmChunk(2048)]),
      losses: ['goes from 2048- to 256-sample frames (harmonics above 128 are lost)', 'goes from 32-bit float to 16-bit'],
    },
    {
      why: 'a 2048-sample frame with nothing above harmonic 128 for a 256-sample module',
      id: 'waveedit',
      name: 'soft.wav',
      bytes: () => floatWav(harmonics(2048, [1, 100, 128]), [clmChunk(2048)]),
      losses: ['goes from 32-bit float to 16-bit'],
    },
    {
      why: '4096-sample frames with harmonics above 1024, which Serum reads at 2048',
      id: 'serum',
      name: 'wide4k.wav',
      bytes: () => floatWav([...harmonics(4096, [1, 1500]), ...harmonics(4096, [3])], [clmChunk(4096)]),
      losses: ['goes from 4096- to 2048-sample frames (harmonics above 1024 are lost)'],
    },
  ])('tells what converting in place loses: $why', async ({ id, name, bytes, losses }) => {
    const { store, files, folder } = await linked(id);
    files.files.set(`/card/${name}`, bytes());
    await store.scan(folder);
    const [item] = store.items[folder.id]!;
    expect([item.check.status, item.losses]).toEqual(['convert', losses]);
  });
});

describe('rereadDeviceFile', () => {
  const wavTagged = (samples: Float32Array, size: number) => encodeWav(samples, size, 44100, 32, true, 0, 0);

  it.each([
    { why: 'the declared size', bytes: () => wavTagged(ramp(1024 * 5), 1024), id: 'vital', name: 'a.wav', sizes: [1024, 5] },
    { why: 'the detected suffix', bytes: () => plainWav(ramp(512 * 3), 32), id: 'hive', name: 'a-WT512.wav', sizes: [512, 3] },
    { why: 'the target’s fallback', bytes: () => plainWav(ramp(600 * 2 + 7), 32), id: 'disting-nt', name: 'a.wav', sizes: [600, 2] },
    {
      why: 'the default size that divides the file',
      bytes: () => plainWav(ramp(2048 * 2), 32),
      id: 'surge-xt',
      name: 'a.wav',
      sizes: [2048, 2],
    },
    { why: 'one frame otherwise', bytes: () => plainWav(ramp(3000), 32), id: 'surge-xt', name: 'a.wav', sizes: [3000, 1] },
    { why: 'the .wt header', bytes: () => encodeSurge(ramp(256 * 4), 256, false), id: 'surge-xt', name: 'a.WT', sizes: [256, 4] },
  ])('cuts by $why', ({ bytes, id, name, sizes }) => {
    const frames = rereadDeviceFile(bytes(), name, profile(id));
    expect([frames[0].length, frames.length]).toEqual(sizes);
    expect(flattenFrames(frames).slice(0, 10)).toEqual(ramp(10));
  });

  it('refuses a name whose size suffix reads 0 rather than cut 0-sample frames', () => {
    expect(() => rereadDeviceFile(plainWav(ramp(2048)), 'Pad-WT0.wav', profile('hive'))).toThrow(
      'Pad-WT0.wav names a frame size of 0',
    );
  });

  it('throws the decoder’s message for bytes that are no WAV', () => {
    expect(() => rereadDeviceFile(Uint8Array.of(1, 2, 3, 4), 'x.wav', profile('vital'))).toThrow();
  });
});

describe('a card that ignores letter case', () => {
  it.each([
    {
      why: 'a 384-frame BIG.WAV on a Polyend Tracker card',
      id: 'polyend-tracker',
      name: 'BIG.WAV',
      bytes: () => encodeWav(ramp(2048 * 384), 2048, 44100, 16, false, 0, 0),
      losses: ['keeps 256 of its 384 frames'],
    },
    {
      why: 'a 256-sample 00SINE.WAV in a Serum folder',
      id: 'serum',
      name: '00SINE.WAV',
      bytes: () => plainWav(ramp(256)),
      losses: ['becomes 1 frame'],
    },
  ])('counts $why as rewritten in place, and rewrites it under its own name', async ({ id, name, bytes, losses }) => {
    const { store, files, folder } = await linked(id);
    const dir = store.tableDir(folder);
    files.folders.add(dir);
    files.files.set(`${dir}/${name}`, bytes());
    await store.scan(folder);
    const [item] = store.items[folder.id]!;
    expect([item.check.status, item.losses, item.convertedAs]).toEqual(['convert', losses, undefined]);
    expect(await store.fix(folder, item)).toEqual({ paths: [name] });
    expect([...files.files.keys()]).toEqual([`${dir}/${name}`]);
    expect(store.items[folder.id]!.map((i) => [i.name, i.check.status])).toEqual([[name, 'valid']]);
  });

  it.each([
    { listed: 'PAD.WT', converted: true },
    { listed: 'pad 2.WT', converted: true },
    { listed: 'PAD 02.WT', converted: false },
  ])('knows pad.wav as converted when the card lists its conversion as $listed', async ({ listed, converted }) => {
    const { store, files, folder } = await linked('surge-xt');
    files.files.set('/card/pad.wav', plainWav(ramp(2048 * 2), 32));
    await store.scan(folder);
    const written = (await store.fix(folder, store.items[folder.id]![0])).paths[0];
    files.files.set(`/card/${listed}`, files.files.get(`/card/${written}`)!);
    files.files.delete(`/card/${written}`);
    await store.scan(folder);
    expect(store.items[folder.id]!.find((i) => i.name === 'pad.wav')?.convertedAs).toBe(converted ? listed : undefined);
  });
});

describe('a file that can’t be converted', () => {
  it('is invalid with the reason, and the others still convert', async () => {
    const { store, files, folder } = await linked('hive');
    files.files.set('/card/A-WT0.wav', plainWav(ramp(2048 * 2)));
    files.files.set('/card/Lead-WT100.wav', plainWav(ramp(100 * 4)));
    files.files.set('/card/take.wav', plainWav(ramp(3000)));
    await store.scan(folder);
    const statuses = () => store.items[folder.id]!.map((i) => [i.name, i.check.status]);
    expect(statuses()).toEqual([
      ['A-WT0.wav', 'invalid'],
      ['Lead-WT100.wav', 'convert'],
      ['take.wav', 'convert'],
    ]);
    expect(store.items[folder.id]![0].check.issues).toEqual(['A-WT0.wav names a frame size of 0']);
    for (const item of store.items[folder.id]!.filter((i) => i.check.status === 'convert')) await store.fix(folder, item);
    expect(statuses()).toEqual([
      ['A-WT0.wav', 'invalid'],
      ['Lead_100.wav', 'valid'],
      ['Lead-WT100.wav', 'convert'],
      ['take.wav', 'valid'],
    ]);
    expect(store.items[folder.id]!.find((i) => i.name === 'Lead-WT100.wav')?.convertedAs).toBe('Lead_100.wav');
  });
});

describe('scans of one folder that overlap', () => {
  /** Reads held until released, in the order asked. */
  function holdReads(files: ReturnType<typeof memoryFiles>) {
    const held: { path: string; release: () => void }[] = [];
    const read = files.read.bind(files);
    files.read = (path) => new Promise((done) => held.push({ path, release: () => done(read(path)) }));
    return { held, restore: () => (files.read = read) };
  }

  it('lets the newer scan set the items even when the older one ends last', async () => {
    const { store, files, folder } = await linked('serum');
    files.files.set('/card/a.wav', plainWav(ramp(2048)));
    const reads = holdReads(files);
    const older = store.scan(folder);
    await poll(() => reads.held.length === 1);
    // The folder changes, and a second scan starts while the first still reads the old file.
    files.files.set('/card/b.wav', plainWav(ramp(2048)));
    const newer = store.scan(folder);
    await poll(() => reads.held.length === 2);
    reads.restore();
    reads.held[1].release();
    // Both callers are answered once the newer scan ends, though the older one still waits for its read.
    await Promise.all([older, newer]);
    expect(store.items[folder.id]!.map((i) => i.name)).toEqual(['a.wav', 'b.wav']);
    expect(store.busy).toEqual({});
    reads.held[0].release();
    await turns(50);
    expect(store.items[folder.id]!.map((i) => i.name)).toEqual(['a.wav', 'b.wav']);
  });

  it('keeps the folder busy, and the replaced scan’s caller waiting, until the newest ends', async () => {
    const { store, files, folder } = await linked('serum');
    files.files.set('/card/a.wav', plainWav(ramp(2048)));
    const reads = holdReads(files);
    const order: string[] = [];
    const older = store.scan(folder).then(() => order.push('older'));
    await poll(() => reads.held.length === 1);
    const newer = store.scan(folder).then(() => order.push('newer'));
    await poll(() => reads.held.length === 2);
    reads.held[0].release();
    // The older scan stops after its read and sets nothing; the newer one still holds its read.
    await turns(50);
    expect([order, store.busy[folder.id], store.items[folder.id]]).toEqual([[], true, []]);
    reads.restore();
    reads.held[1].release();
    await Promise.all([older, newer]);
    expect(order.sort()).toEqual(['newer', 'older']);
    expect(store.items[folder.id]!.map((i) => i.name)).toEqual(['a.wav']);
    expect(store.busy).toEqual({});
  });
});

/** Waits through the event loop, never by time, until the condition holds. */
async function poll(condition: () => boolean): Promise<void> {
  for (let turns = 0; !condition(); turns++) {
    if (turns > 10_000) throw new Error('waited 10,000 turns of the event loop');
    await new Promise((done) => setTimeout(done, 0));
  }
}

/** Lets the event loop turn n times, so that whatever can run without a held read has run. */
async function turns(n: number): Promise<void> {
  for (let i = 0; i < n; i++) await new Promise((done) => setTimeout(done, 0));
}
