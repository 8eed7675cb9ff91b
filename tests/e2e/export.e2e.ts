// The Export dialog in the real workspace, as a person uses it: the defaults, a target's summary and warnings,
// a download in the plain browser, and, with the fake desktop bridge, linked folders and converting their files.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { SphereTransfer } from '../../src/lib/devices/sphere';
import { clmChunk, floatWav, fmtChunk, interleavedWav, riffWave } from '../../src/lib/importing/testFiles';
import { fakeDesktopScript, type FakeDesktop } from './fakeDesktop';
import { painted, poll, statusShown, statusTexts, useWorkspace } from './harness';

const workspace = useWorkspace();

// The start table's classic morph overshoots full scale, so a WAV made of it says what was clipped.
const startClipped = '; 4124 samples above full scale were clipped';

const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
/** `count` frames of 2048 samples, each a ramp at its own level. */
const ramps = (count: number) => Array.from({ length: 2048 * count }, (_, i) => (i % 2048) / 4096 + Math.floor(i / 2048) / 1000);
/** A mono 16-bit WAV of the samples, without a frame-size tag. */
const int16Wav = (samples: readonly number[]) =>
  riffWave([
    fmtChunk(1, 1, 44100, 16),
    { id: 'data', body: Array.from(new Uint8Array(Int16Array.from(samples, (s) => Math.round(s * 32767)).buffer)) },
  ]);

/** A float Surge ".wt" of the samples in frames of `size`. */
const surgeWt = (samples: readonly number[], size: number) => {
  const out = Buffer.alloc(12 + 4 * samples.length);
  out.write('vawt', 0, 'latin1');
  out.writeUInt32LE(size, 4);
  out.writeUInt16LE(samples.length / size, 8);
  samples.forEach((x, i) => out.writeFloatLE(x, 12 + 4 * i));
  return new Uint8Array(out);
};

const open = (options: { desktop?: FakeDesktop; stored?: Record<string, string>; init?: string[] } = {}) =>
  workspace.open({
    stored: options.stored,
    init: [...(options.desktop ? [fakeDesktopScript(options.desktop)] : []), ...(options.init ?? [])],
    context: { acceptDownloads: true },
  });

declare global {
  interface Window {
    __closedOutputRates: number[];
  }
}

// The sample rate of every audio output the page closes, in order.
const recordClosedOutputs = `(() => {
  window.__closedOutputRates = [];
  const close = AudioContext.prototype.close;
  AudioContext.prototype.close = function () {
    window.__closedOutputRates.push(this.sampleRate);
    return close.call(this);
  };
})();`;

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Export' });
const target = (page: Page, name: string) =>
  dialog(page)
    .getByRole('radiogroup', { name: 'Export for' })
    .getByRole('radio', { name: new RegExp(`^${name.replace(/[()/]/g, '\\$&')} `) });
const places = (page: Page) => dialog(page).getByRole('radiogroup', { name: 'Save to' });
const mainButton = (page: Page) => dialog(page).locator('footer button.primary');
const toast = (page: Page, text: string) => statusShown(page, text, { exact: true });
/** The question Convert all asks before files lose something for good. */
const convertQuestion = (page: Page) => page.getByRole('dialog', { name: 'Convert all?' });
/** A file name as the question sets it apart. */
const iso = (name: string) => `\u2068${name}\u2069`;
/** Waits for the question and answers its text and the lines of its list. */
async function asked(page: Page): Promise<string[]> {
  const question = convertQuestion(page);
  await question.waitFor();
  const lines = await question.getByRole('list', { name: 'What converting loses' }).getByRole('listitem').allTextContents();
  return [(await question.locator('p').textContent()) ?? '', ...lines];
}
/** Presses one of the question's buttons and waits for it to go. */
async function answer(page: Page, button: 'Convert' | 'Cancel'): Promise<void> {
  await convertQuestion(page).getByRole('button', { name: button, exact: true }).click();
  await convertQuestion(page).waitFor({ state: 'detached' });
}

async function openExport(page: Page): Promise<void> {
  await page.locator('header.top').getByRole('button', { name: 'Export' }).click();
  await dialog(page).waitFor();
}

/** Replaces the table with a file picked through Open (⌘O). */
async function openTable(page: Page, name: string, bytes: Uint8Array): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await page.keyboard.press('Control+o');
  await (await chooser).setFiles([{ name, mimeType: 'audio/wav', buffer: Buffer.from(bytes) }]);
}

/** The RIFF chunks of a WAV file, read by hand. */
function chunks(bytes: Buffer): Map<string, Buffer> {
  expect(bytes.subarray(0, 4).toString('latin1')).toBe('RIFF');
  const found = new Map<string, Buffer>();
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 4);
    found.set(bytes.subarray(at, at + 4).toString('latin1'), bytes.subarray(at + 8, at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return found;
}

describe('the Export dialog in the plain browser', () => {
  it('opens on the own form with no place chosen', async () => {
    const { page, errors } = await open();
    await openExport(page);
    expect(await target(page, 'Lumatrope & Veldrin').getAttribute('aria-checked')).toBe('true');
    expect(await places(page).getByRole('radio', { name: 'Choose a location' }).getAttribute('aria-checked')).toBe('true');
    expect(await mainButton(page).textContent()).toContain('Export');
    expect(await mainButton(page).getAttribute('title')).toBe('Choose where to save it');
    expect(await dialog(page).getByRole('button', { name: 'Link a folder' }).count()).toBe(0);
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
  });

  it('shows what Serum makes of 300 frames, and downloads a tagged float WAV of 256', async () => {
    const { page, errors } = await open();
    await openTable(page, 'Big.wav', floatWav(ramps(300), [clmChunk(2048)]));
    await page.getByRole('region', { name: 'Table' }).getByText('300 frames').first().waitFor();
    await openExport(page);
    await target(page, 'Serum / Serum 2').click();
    await dialog(page).getByText('300 frames → 256', { exact: true }).waitFor();
    await dialog(page)
      .getByText('⚠ Serum / Serum 2 holds at most 256 frames; this table has 300, so frames are picked evenly across it.')
      .waitFor();

    const download = page.waitForEvent('download');
    await mainButton(page).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('Big.wav');
    const stream = await file.createReadStream();
    const parts: Buffer[] = [];
    for await (const part of stream) parts.push(part as Buffer);
    const wav = chunks(Buffer.concat(parts));
    expect(wav.get('clm ')?.toString('latin1')).toMatch(/^<!>2048/);
    const fmt = wav.get('fmt ')!;
    expect([fmt.readUInt16LE(0), fmt.readUInt16LE(2), fmt.readUInt16LE(14)]).toEqual([3, 1, 32]);
    const data = wav.get('data')!;
    expect(data.length).toBe(256 * 2048 * 4);
    // The last frame of the table is the last one picked; its first sample is its level.
    expect(data.readFloatLE(255 * 2048 * 4)).toBeCloseTo(299 / 1000, 6);
    await toast(page, 'Exported Big.wav');
    await dialog(page).waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
  });

  it('plays the sphere into the SWN, and closing the dialog silences it without a message', async () => {
    const { page, errors } = await open({ init: [recordClosedOutputs] });
    await openExport(page);
    await target(page, '4ms SWN').click();
    const swn = dialog(page).getByRole('group', { name: 'Into the SWN' });
    await swn.getByRole('button', { name: 'Play into SWN' }).click();
    const bar = swn.getByRole('progressbar', { name: 'Sending the sphere' });
    await poll(async () => Number(await bar.getAttribute('value'))).toBeGreaterThan(5);
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    // The playback's own audio output closes once its signal has stopped; a playback left running would close it
    // only at the signal's end, 2.5 s on, and then report.
    await poll(() => page.evaluate(() => window.__closedOutputRates)).toContain(SphereTransfer.sampleRate);
    await painted(page);
    expect((await statusTexts(page)).filter((t) => t.includes('Sphere sent'))).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('refuses a folder-of-files format outside the desktop program and stays open', async () => {
    const { page } = await open();
    await openExport(page);
    await target(page, 'Piston Honda Mk III').click();
    await mainButton(page).click();
    await toast(page, 'Export failed: This format is a folder of files, which needs the desktop app.');
    expect(await dialog(page).isVisible()).toBe(true);
  });
});

describe('linked folders in the desktop program', () => {
  const folders = [
    { id: 'f1', name: 'Serum / Serum 2', profileId: 'serum', path: '/music/SerumA' },
    { id: 'f2', name: 'Serum / Serum 2', profileId: 'serum', path: '/music/SerumB' },
  ];
  const desktop = (): FakeDesktop => ({
    folders: ['/music', '/music/SerumA', '/music/SerumB', '/music/New'],
    files: {
      '/music/SerumA/a.wav': base64(floatWav(ramps(2), [clmChunk(2048)])),
      '/music/SerumA/b.wav': base64(floatWav(ramps(4), [clmChunk(2048)])),
      '/music/SerumA/song.wav': base64(int16Wav(ramps(3))),
    },
    chosenFolders: ['/music/New'],
  });

  it('chooses the first linked folder, converts what needs it, and falls back to asking after an unlink', async () => {
    const { page, errors } = await open({ desktop: desktop(), stored: { 'lumatrope.devices': JSON.stringify(folders) } });
    await openExport(page);
    await target(page, 'Serum / Serum 2').click();
    expect(await target(page, 'Serum / Serum 2').getByTitle('Has a linked folder').count()).toBe(1);
    expect(await places(page).getByRole('radio', { name: '/music/SerumA' }).getAttribute('aria-checked')).toBe('true');
    expect(await mainButton(page).textContent()).toContain('Save to Serum / Serum 2');
    expect(await mainButton(page).getAttribute('title')).toBe('Write straight into /music/SerumA');

    const status = dialog(page).getByRole('status');
    await status.getByText(/3 tables there\s+· 1 need converting/).waitFor();
    await status.getByRole('button', { name: 'Convert all' }).click();
    await toast(page, 'Converted 1 file in Serum / Serum 2');
    await status.getByText('3 tables there', { exact: true }).waitFor();
    const fixed = await page.evaluate(() => window.__host.files['/music/SerumA/song.wav']);
    expect(chunks(Buffer.from(fixed, 'base64')).get('clm ')?.toString('latin1')).toMatch(/^<!>2048/);

    // Choosing "Choose a location" sticks, also when the dialog opens again.
    await places(page).getByRole('radio', { name: 'Choose a location' }).click();
    await page.keyboard.press('Escape');
    await openExport(page);
    expect(await target(page, 'Serum / Serum 2').getAttribute('aria-checked')).toBe('true');
    expect(await places(page).getByRole('radio', { name: 'Choose a location' }).getAttribute('aria-checked')).toBe('true');

    // Unlinking the chosen folder asks again rather than moving on to the other folder.
    await places(page).getByRole('radio', { name: '/music/SerumB' }).click();
    await places(page).getByRole('button', { name: 'Unlink folder' }).nth(1).click();
    expect(await places(page).getByRole('radio', { name: 'Choose a location' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.devices'))).toBe(JSON.stringify([folders[0]]));
    expect(errors).toEqual([]);
  });

  it('runs one conversion at a time: Convert all stays disabled until it ends or fails', async () => {
    const { page, errors } = await open({
      desktop: { ...desktop(), slow: { 'plugin:fs|write_file': 1500 }, failing: { 'plugin:fs|write_file': 'Disk full' } },
      stored: { 'lumatrope.devices': JSON.stringify([folders[0]]) },
    });
    await openExport(page);
    await target(page, 'Serum / Serum 2').click();
    const status = dialog(page).getByRole('status');
    const convert = status.getByRole('button', { name: 'Convert all' });
    const writes = () =>
      page.evaluate(() => window.__host.calls.filter(([cmd]) => cmd === 'plugin:fs|write_file').map(([, args]) => args.path));
    await status.getByText(/3 tables there\s+· 1 need converting/).waitFor();

    // A card that refuses the write: the button comes back for another try.
    await convert.click();
    await poll(() => convert.isDisabled()).toBe(true);
    expect(await convert.textContent()).toContain('Convert all');
    await toast(page, 'Couldn’t convert: Disk full');
    await poll(() => convert.isEnabled()).toBe(true);
    expect(await writes()).toEqual(['/music/SerumA/song.wav']);

    // A second click while the slow write runs starts nothing more.
    await page.evaluate(() => (window.__host.failing = {}));
    await convert.click();
    await poll(() => convert.isDisabled()).toBe(true);
    const box = (await convert.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await toast(page, 'Converted 1 file in Serum / Serum 2');
    await status.getByText('3 tables there', { exact: true }).waitFor();
    // The refused write above and this one.
    expect(await writes()).toEqual(['/music/SerumA/song.wav', '/music/SerumA/song.wav']);
    expect(Object.keys(await page.evaluate(() => window.__host.files)).sort()).toEqual([
      '/music/SerumA/a.wav',
      '/music/SerumA/b.wav',
      '/music/SerumA/song.wav',
    ]);
    expect(errors).toEqual([]);
  });

  it('exports through the desktop program’s save dialog, and a card set through its folder dialog', async () => {
    const { page, errors } = await open({
      desktop: { folders: ['/out', '/out/card'], saveFolder: '/out', chosenFolders: ['/out/card'] },
    });
    const written: Record<string, string[]> = {};
    for (const label of ['Lumatrope & Veldrin', 'Surge XT', 'Piston Honda Mk III']) {
      await openExport(page);
      await target(page, label).click();
      await dialog(page)
        .getByRole('textbox', { name: 'Name' })
        .fill(label.replace(/[^A-Za-z0-9]+/g, ''));
      const before = await page.evaluate(() => Object.keys(window.__host.files));
      await mainButton(page).click();
      await dialog(page).waitFor({ state: 'detached' });
      const after = await page.evaluate(() => Object.keys(window.__host.files));
      written[label] = after.filter((p) => !before.includes(p));
      for (const path of written[label]) {
        const head = Buffer.from(await page.evaluate((p) => window.__host.files[p], path), 'base64').subarray(0, 4);
        expect([path, head.toString('latin1')]).toEqual([path, path.endsWith('.wt') ? 'vawt' : 'RIFF']);
      }
    }
    expect(written).toEqual({
      'Lumatrope & Veldrin': ['/out/LumatropeVeldrin.wav'],
      'Surge XT': ['/out/SurgeXT.wt'],
      'Piston Honda Mk III': ['1', '2', '3', '4', '5', '6', '7', '8'].map((n) => `/out/card/${n}.wav`),
    });
    expect(errors).toEqual([]);
  }, 120_000);

  it('links a folder for the Deluge and sends the table into its WAVETABLES folder', async () => {
    const { page, errors } = await open({ desktop: desktop() });
    await openExport(page);
    await target(page, 'Deluge').click();
    await dialog(page).getByRole('button', { name: 'Link a folder' }).click();
    const linked = places(page).getByRole('radio', { name: '/music/New/SAMPLES/WAVETABLES' });
    await linked.waitFor();
    expect(await linked.getAttribute('aria-checked')).toBe('true');
    await dialog(page).getByRole('status').getByText('0 tables there', { exact: true }).waitFor();
    await dialog(page).getByRole('textbox', { name: 'Name' }).fill('Pad');
    await mainButton(page).click();
    await toast(page, `Saved to Deluge: Pad.wav${startClipped}`);
    const written = await page.evaluate(() => window.__host.files['/music/New/SAMPLES/WAVETABLES/Pad.wav']);
    const fmt = chunks(Buffer.from(written, 'base64')).get('fmt ')!;
    expect([fmt.readUInt16LE(2), fmt.readUInt16LE(14)]).toEqual([1, 24]);
    expect(errors).toEqual([]);
  });
});

describe('what a linked folder already holds', () => {
  const linkedFolder = (profileId: string, name: string, path: string) => JSON.stringify([{ id: 'd1', name, profileId, path }]);
  const hostFiles = (page: Page) => page.evaluate(() => ({ ...window.__host.files }));
  const hostCalls = (page: Page, cmd: string) =>
    page.evaluate((c) => window.__host.calls.filter(([name]) => name === c).map(([, args]) => args), cmd);
  const press = (page: Page, label: string) => page.evaluate((l) => (window.__host.pressed = l), label);

  it('asks before a send replaces a file on the card, and Cancel changes nothing', async () => {
    const dir = '/card/SAMPLES/WAVETABLES';
    const own = base64(int16Wav(ramps(2)));
    const { page, errors } = await open({
      desktop: { folders: ['/card', '/card/SAMPLES', dir], files: { [`${dir}/Pad.wav`]: own }, pressed: 'Cancel' },
      stored: { 'lumatrope.devices': linkedFolder('deluge', 'Deluge', '/card') },
    });
    await openExport(page);
    await target(page, 'Deluge').click();
    await dialog(page).getByRole('status').getByText('1 table there', { exact: true }).waitFor();
    await dialog(page).getByRole('textbox', { name: 'Name' }).fill('Pad');
    const listings = (await hostCalls(page, 'plugin:fs|read_dir')).length;
    await mainButton(page).click();
    await poll(() => hostCalls(page, 'plugin:dialog|message')).toEqual([
      {
        message: 'Deluge already has “Pad.wav”. Replace it?',
        title: 'Lumatrope',
        kind: 'warning',
        okLabel: 'Replace',
        cancelLabel: 'Cancel',
      },
    ]);
    await poll(() => mainButton(page).isEnabled()).toBe(true);
    expect((await hostFiles(page))[`${dir}/Pad.wav`]).toBe(own);
    expect(await hostCalls(page, 'plugin:fs|write_file')).toEqual([]);
    expect((await hostCalls(page, 'plugin:fs|read_dir')).length).toBe(listings);
    expect(await dialog(page).getByRole('textbox', { name: 'Name' }).inputValue()).toBe('Pad');
    expect(await page.getByText(/^Saved to|^Export failed/).count()).toBe(0);

    await press(page, 'Replace');
    await mainButton(page).click();
    await toast(page, `Saved to Deluge: Pad.wav${startClipped}`);
    await dialog(page).waitFor({ state: 'detached' });
    expect((await hostFiles(page))[`${dir}/Pad.wav`]).not.toBe(own);
    expect(errors).toEqual([]);
  });

  it.each([
    { why: 'a .wav in Surge XT', label: 'Surge XT', id: 'surge-xt', source: 'pad.wav', own: undefined, written: 'pad.wt' },
    {
      why: 'a .wav beside the user’s own .wt',
      label: 'Surge XT',
      id: 'surge-xt',
      source: 'pad.wav',
      own: 'pad.wt',
      written: 'pad 2.wt',
    },
    {
      why: 'a Hive file whose size part is renamed',
      label: 'Hive 2',
      id: 'hive',
      source: 'Lead-WT100.wav',
      own: undefined,
      written: 'Lead_100.wav',
    },
  ])('converts $why once, and then has nothing left to convert', async ({ label, id, source, own, written }) => {
    const dir = '/synth/tables';
    const files: Record<string, string> = { [`${dir}/${source}`]: base64(int16Wav(ramps(2).slice(0, id === 'hive' ? 400 : 4096))) };
    if (own) files[`${dir}/${own}`] = base64(surgeWt(ramps(1), 2048));
    const { page, errors } = await open({
      desktop: { folders: ['/synth', dir], files },
      stored: { 'lumatrope.devices': linkedFolder(id, label, dir) },
    });
    const count = own ? 2 : 1;
    await openExport(page);
    await target(page, label).click();
    const status = dialog(page).getByRole('status');
    await status.getByText(new RegExp(`${count} tables? there\\s+· 1 need converting`)).waitFor();
    await status.getByRole('button', { name: 'Convert all' }).click();
    await toast(page, `Converted 1 file in ${label}${own ? `. ${own} was already there, so ${source} became ${written}.` : ''}`);
    const there = `${count + 1} tables there`;
    await status.getByText(there, { exact: true }).waitFor();
    expect(Object.keys(await hostFiles(page)).sort()).toEqual([...Object.keys(files), `${dir}/${written}`].sort());

    await page.keyboard.press('Escape');
    await openExport(page);
    await dialog(page).getByRole('status').getByText(there, { exact: true }).waitFor();
    expect(await dialog(page).getByRole('button', { name: 'Convert all' }).count()).toBe(0);
    expect(await hostCalls(page, 'plugin:fs|write_file')).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it('asks before converting drops frames for good, and Cancel converts nothing', async () => {
    const dir = '/synth/Serum';
    const files = {
      [`${dir}/big300.wav`]: base64(int16Wav(ramps(300))),
      [`${dir}/odd.wav`]: base64(int16Wav(ramps(2).slice(0, 3000))),
      [`${dir}/song.wav`]: base64(int16Wav(ramps(3))),
    };
    const { page, errors } = await open({
      desktop: { folders: ['/synth', dir], files, pressed: 'Cancel' },
      stored: { 'lumatrope.devices': linkedFolder('serum', 'Serum / Serum 2', dir) },
    });
    await openExport(page);
    await target(page, 'Serum / Serum 2').click();
    const status = dialog(page).getByRole('status');
    await status.getByText(/3 tables there\s+· 3 need converting/).waitFor();
    await status.getByRole('button', { name: 'Convert all' }).click();
    expect(await asked(page)).toEqual([
      'Converting changes 2 files for good:',
      `${iso('big300.wav')} keeps 256 of its 300 frames`,
      `${iso('odd.wav')} becomes 1 frame`,
    ]);
    await answer(page, 'Cancel');
    await poll(() => status.getByRole('button', { name: 'Convert all' }).isEnabled()).toBe(true);
    expect(await hostFiles(page)).toEqual(files);
    expect(await page.getByText(/^Converted|^Couldn’t convert/).count()).toBe(0);

    await status.getByRole('button', { name: 'Convert all' }).click();
    await answer(page, 'Convert');
    await toast(page, 'Converted 3 files in Serum / Serum 2');
    await status.getByText('3 tables there', { exact: true }).waitFor();
    expect(errors).toEqual([]);
  });

  it('asks before a stereo file is mixed down or a bank loses bits, naming each file, and Cancel writes nothing', async () => {
    const serum = '/synth/Serum';
    const wave = ramps(2);
    const files = {
      [`${serum}/odd.wav`]: base64(int16Wav(wave.slice(0, 3000))),
      // Alike channels mix down to the very wave, so converting loses nothing and isn't asked about.
      [`${serum}/twin.wav`]: base64(interleavedWav([wave, wave], 16, [clmChunk(2048)])),
      [`${serum}/wide.wav`]: base64(interleavedWav([wave, wave.map((x) => -x)], 16, [clmChunk(2048)])),
      '/card/bank.wav': base64(interleavedWav([ramps(8).slice(0, 256 * 64)], 24)),
    };
    const { page, errors } = await open({
      desktop: { folders: ['/synth', serum, '/card'], files, pressed: 'Cancel' },
      stored: {
        'lumatrope.devices': JSON.stringify([
          { id: 'd1', name: 'Serum / Serum 2', profileId: 'serum', path: serum },
          { id: 'd2', name: 'E352 / E370 (WaveEdit)', profileId: 'waveedit', path: '/card' },
        ]),
      },
    });
    const status = dialog(page).getByRole('status');
    const questions = [
      {
        label: 'Serum / Serum 2',
        there: /3 tables there\s+· 3 need converting/,
        question: [
          'Converting changes 2 files for good:',
          `${iso('odd.wav')} becomes 1 frame`,
          `${iso('wide.wav')} is mixed down to one channel`,
        ],
      },
      {
        label: 'E352 / E370 (WaveEdit)',
        there: /1 table there\s+· 1 need converting/,
        question: ['Converting changes 1 file for good:', `${iso('bank.wav')} goes from 24-bit to 16-bit`],
      },
    ];
    await openExport(page);
    for (const { label, there, question } of questions) {
      await target(page, label).click();
      await status.getByText(there).waitFor();
      await status.getByRole('button', { name: 'Convert all' }).click();
      expect(await asked(page)).toEqual(question);
      await answer(page, 'Cancel');
      await poll(() => status.getByRole('button', { name: 'Convert all' }).isEnabled()).toBe(true);
    }
    expect(await hostFiles(page)).toEqual(files);
    expect(await hostCalls(page, 'plugin:fs|write_file')).toEqual([]);
    expect(await page.getByText(/^Converted|^Couldn’t convert/).count()).toBe(0);
    expect(errors).toEqual([]);
  });
});

declare global {
  interface Window {
    /** What the page asked of the device worker: each request's kind and file name. */
    __deviceWork: [string, string][];
  }
}

// Records what the page posts to the device worker, which does the scans' and fixes' decoding and converting.
const recordDeviceWork = `(() => {
  window.__deviceWork = [];
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      super(url, options);
      if (options?.name !== 'device files') return;
      const post = this.postMessage.bind(this);
      this.postMessage = (message, transfer) => {
        window.__deviceWork.push([message.request.kind, message.request.name ?? '']);
        return post(message, transfer);
      };
    }
  };
})();`;

describe('a card that ignores letter case', () => {
  const linkedFolder = (profileId: string, name: string, path: string) => JSON.stringify([{ id: 'd1', name, profileId, path }]);
  const hostFiles = (page: Page) => page.evaluate(() => ({ ...window.__host.files }));
  const writes = (page: Page) =>
    page.evaluate(() => window.__host.calls.filter(([cmd]) => cmd === 'plugin:fs|write_file').map(([, args]) => args.path));
  const questions = (page: Page) =>
    page.evaluate(() => window.__host.calls.filter(([cmd]) => cmd === 'plugin:dialog|message').map(([, args]) => args.message));

  it.each([
    {
      what: 'a 384-frame BIG.WAV on a Polyend Tracker card',
      label: 'Polyend Tracker',
      id: 'polyend-tracker',
      dir: '/card/Samples',
      name: 'BIG.WAV',
      bytes: () => int16Wav(ramps(384)),
      loss: `${iso('BIG.WAV')} keeps 256 of its 384 frames`,
    },
    {
      what: 'the 8.3 name 00SINE.WAV of a 256-sample wave in a Serum folder',
      label: 'Serum / Serum 2',
      id: 'serum',
      dir: '/card',
      name: '00SINE.WAV',
      bytes: () => int16Wav(ramps(1).slice(0, 256)),
      loss: `${iso('00SINE.WAV')} becomes 1 frame`,
    },
  ])('asks before converting $what, keeps it on Cancel, and rewrites it once', async ({ label, id, dir, name, bytes, loss }) => {
    const source = base64(bytes());
    const path = `${dir}/${name}`;
    const { page, errors } = await open({
      desktop: { folders: ['/card', dir], files: { [path]: source }, pressed: 'Cancel', caseFolding: true },
      stored: { 'lumatrope.devices': linkedFolder(id, label, '/card') },
      init: [recordDeviceWork],
    });
    await openExport(page);
    await target(page, label).click();
    const status = dialog(page).getByRole('status');
    await status.getByText(/1 table there\s+· 1 need converting/).waitFor();
    // The file was decoded and converted on the device worker, not on the page's thread.
    expect(await page.evaluate(() => window.__deviceWork)).toEqual([['scan', name]]);

    await status.getByRole('button', { name: 'Convert all' }).click();
    expect(await asked(page)).toEqual(['Converting changes 1 file for good:', loss]);
    await answer(page, 'Cancel');
    await poll(() => status.getByRole('button', { name: 'Convert all' }).isEnabled()).toBe(true);
    expect(await hostFiles(page)).toEqual({ [path]: source });
    expect(await writes(page)).toEqual([]);

    await status.getByRole('button', { name: 'Convert all' }).click();
    await answer(page, 'Convert');
    await toast(page, `Converted 1 file in ${label}`);
    await status.getByText('1 table there', { exact: true }).waitFor();
    expect(await writes(page)).toEqual([path]);
    expect(Object.keys(await hostFiles(page))).toEqual([path]);
    expect((await hostFiles(page))[path]).not.toBe(source);
    expect((await page.evaluate(() => window.__deviceWork)).filter(([kind]) => kind === 'convert')).toEqual([['convert', name]]);
    expect(errors).toEqual([]);
  });

  it('converts the files it can when one can’t be converted, counts only those, and says why the other can’t be used', async () => {
    const dir = '/synth/Hive';
    const files = {
      [`${dir}/A-WT0.wav`]: base64(int16Wav(ramps(2))),
      [`${dir}/Lead-WT100.wav`]: base64(int16Wav(ramps(1).slice(0, 400))),
      [`${dir}/take.wav`]: base64(int16Wav(ramps(2).slice(0, 3000))),
    };
    const { page, errors } = await open({
      desktop: { folders: ['/synth', dir], files, caseFolding: true },
      stored: { 'lumatrope.devices': linkedFolder('hive', 'Hive 2', dir) },
    });
    await openExport(page);
    await target(page, 'Hive 2').click();
    const status = dialog(page).getByRole('status');
    await status.getByText(/3 tables there\s+· 2 need converting\s+· 1 can’t be used/).waitFor();
    // The file it can't use says why under the line, by its own name once.
    const unusable = dialog(page).getByRole('list', { name: 'Files it can’t use' }).getByRole('listitem');
    expect(await unusable.allTextContents()).toEqual(['A-WT0.wav names a frame size of 0']);
    await status.getByRole('button', { name: 'Convert all' }).click();
    await answer(page, 'Convert');
    await toast(page, 'Converted 2 files in Hive 2');
    await status.getByText(/^\s*4 tables there\s+· 1 can’t be used\s*$/).waitFor();
    expect(await unusable.allTextContents()).toEqual(['A-WT0.wav names a frame size of 0']);
    expect(await dialog(page).getByRole('button', { name: 'Convert all' }).count()).toBe(0);
    const after = await hostFiles(page);
    expect(Object.keys(after).sort()).toEqual([...Object.keys(files), `${dir}/Lead_100.wav`].sort());
    expect(after[`${dir}/A-WT0.wav`]).toBe(files[`${dir}/A-WT0.wav`]);
    expect(await page.getByText(/^Couldn’t convert/).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('shows no “Sending to” while it asks whether to replace a file, nor after Cancel', async () => {
    const dir = '/card/Samples';
    const own = base64(int16Wav(ramps(2)));
    const { page, errors } = await open({
      desktop: {
        folders: ['/card', dir],
        // A large table that the folder's scan converts while the question is open.
        files: { [`${dir}/Pad.wav`]: own, [`${dir}/BIG.WAV`]: base64(int16Wav(ramps(384))) },
        pressed: 'Cancel',
        caseFolding: true,
        held: ['plugin:dialog|message', 'plugin:fs|read_file'],
      },
      stored: { 'lumatrope.devices': linkedFolder('polyend-tracker', 'Polyend Tracker', '/card') },
      init: [recordDeviceWork],
    });
    await openExport(page);
    await target(page, 'Polyend Tracker').click();
    await dialog(page).getByRole('status').getByText('Reading the folder…').waitFor();
    await dialog(page).getByRole('textbox', { name: 'Name' }).fill('Pad');
    await mainButton(page).click();
    await toast(page, 'Sending to Polyend Tracker…');
    await poll(() => questions(page)).toEqual(['Polyend Tracker already has “Pad.wav”. Replace it?']);
    // The scan goes on reading and converting while the question waits for its answer.
    await page.evaluate(() => window.__hostRelease('plugin:fs|read_file'));
    await page.evaluate(() => (window.__host.held = ['plugin:dialog|message']));
    await page.evaluate(() => window.__hostRelease('plugin:fs|read_file'));
    await dialog(page)
      .getByRole('status')
      .getByText(/2 tables there\s+· 1 need converting/)
      .waitFor();
    // Converting the large table went to the device worker, so the page's thread stayed free to paint.
    expect(await page.evaluate(() => window.__deviceWork)).toEqual([
      ['scan', 'BIG.WAV'],
      ['scan', 'Pad.wav'],
    ]);
    await painted(page);
    expect(await page.getByText('Sending to Polyend Tracker…').count()).toBe(0);

    await page.evaluate(() => window.__hostRelease('plugin:dialog|message'));
    await poll(() => mainButton(page).textContent()).toContain('Save to Polyend Tracker');
    await painted(page);
    expect(await page.getByText('Sending to Polyend Tracker…').count()).toBe(0);
    expect((await statusTexts(page)).filter((t) => t.startsWith('Sending to'))).toEqual(['Sending to Polyend Tracker…']);
    expect((await hostFiles(page))[`${dir}/Pad.wav`]).toBe(own);
    expect(errors).toEqual([]);
  });
});

/** Drops a table file on the workspace, as from a file manager. */
async function dropTable(page: Page, name: string, bytes: Uint8Array): Promise<void> {
  const transfer = await page.evaluateHandle(
    ([data, fileName]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(data)], fileName, { type: 'audio/wav' }));
      return dt;
    },
    [Array.from(bytes), name] as const,
  );
  await page.locator('.workspace').dispatchEvent('drop', { dataTransfer: transfer });
}

describe('a table above full scale', () => {
  /** Two frames of ramps, the second raised so that `over` of its samples lie above full scale. */
  const hot = (over: number, peak: number) => {
    const samples = ramps(2);
    for (let i = 0; i < over; i++) samples[2048 + i] = i % 2 === 0 ? peak : -peak;
    return floatWav(samples, [clmChunk(2048)]);
  };
  /** Two 256-sample frames of a square at exactly full scale, which resampling to 2048 takes past it. */
  const squares = () =>
    floatWav(
      Array.from({ length: 512 }, (_, i) => (i % 256 < 128 ? 1 : -1)),
      [clmChunk(256)],
    );
  const clipWarning = '⚠ This table goes above full scale: this format clips it at ±1.';
  const resampledWarning = '⚠ Resampled to 2048-sample frames, this table goes above full scale: this format clips it at ±1.';

  it.each([
    {
      what: 'peaking at 1.2 for Serum',
      label: 'Serum / Serum 2',
      bytes: () => hot(300, 1.2),
      file: 'Hot.wav',
      warning: clipWarning,
      note: '; 300 samples above full scale were clipped',
    },
    {
      what: 'peaking at 1 for Serum',
      label: 'Serum / Serum 2',
      bytes: () => hot(300, 1),
      file: 'Hot.wav',
      warning: undefined,
      note: '',
    },
    {
      what: 'peaking at 1 in 256-sample frames for Serum',
      label: 'Serum / Serum 2',
      bytes: squares,
      file: 'Hot.wav',
      warning: resampledWarning,
      note: '; 1808 samples above full scale were clipped',
    },
    {
      what: 'peaking at 1.2 for Surge XT',
      label: 'Surge XT',
      bytes: () => hot(300, 1.2),
      file: 'Hot.wt',
      warning: undefined,
      note: '',
    },
  ])('says what a table $what loses, before and after', async ({ label, bytes, file, warning, note }) => {
    const { page, errors } = await open();
    await dropTable(page, 'Hot.wav', bytes());
    await page.getByRole('region', { name: 'Table' }).getByText('2 frames').first().waitFor();
    await openExport(page);
    await target(page, label).click();
    await dialog(page).getByText('2 frames', { exact: true }).waitFor();
    const shown = await dialog(page).locator('p.warning').allTextContents();
    expect(shown.filter((w) => w.includes('full scale'))).toEqual(warning ? [warning] : []);
    const download = page.waitForEvent('download');
    await mainButton(page).click();
    expect((await download).suggestedFilename()).toBe(file);
    await toast(page, `Exported ${file}${note}`);
    expect(errors).toEqual([]);
  });
});

describe('Convert all over files that change', () => {
  const hostFile = (page: Page, path: string) => page.evaluate((p) => window.__host.files[p], path);
  const putFile = (page: Page, path: string, bytes: string) =>
    page.evaluate(([p, b]) => (window.__host.files[p] = b), [path, bytes] as const);
  const wave = ramps(1);
  // In each folder a file that converts losslessly (the one that changes) and one that loses something, so
  // that there is a question to keep open.
  const cases = [
    {
      label: 'Serum / Serum 2',
      dir: '/synth/Serum',
      lossy: ['big300.wav', base64(int16Wav(ramps(300))), `${iso('big300.wav')} keeps 256 of its 300 frames`],
      victim: 'song.wav',
      before: base64(int16Wav(ramps(3))),
      // A stereo table whose channels differ, which a fix would mix down.
      after: base64(interleavedWav([wave, wave.map((x) => -x)], 16, [clmChunk(2048)])),
      loss: `${iso('song.wav')} is mixed down to one channel`,
      valid: base64(floatWav(wave, [clmChunk(2048)])),
    },
    {
      label: 'E352 / E370 (WaveEdit)',
      dir: '/card',
      lossy: ['deep.wav', base64(interleavedWav([ramps(8).slice(0, 256 * 64)], 24)), `${iso('deep.wav')} goes from 24-bit to 16-bit`],
      victim: 'twin.wav',
      // Alike channels lose nothing by being mixed.
      before: base64(interleavedWav([ramps(8).slice(0, 256 * 64), ramps(8).slice(0, 256 * 64)], 16)),
      // A 24-bit bank, which a fix would cut to 16 bits.
      after: base64(interleavedWav([ramps(8).slice(256, 256 * 65)], 24)),
      loss: `${iso('twin.wav')} goes from 24-bit to 16-bit`,
      valid: base64(int16Wav(ramps(8).slice(0, 256 * 64))),
    },
  ];
  const files = Object.fromEntries(
    cases.flatMap((c) => [
      [`${c.dir}/${c.lossy[0]}`, c.lossy[1]],
      [`${c.dir}/${c.victim}`, c.before],
    ]),
  );
  const linked = JSON.stringify([
    { id: 'd1', name: 'Serum / Serum 2', profileId: 'serum', path: '/synth/Serum' },
    { id: 'd2', name: 'E352 / E370 (WaveEdit)', profileId: 'waveedit', path: '/card' },
  ]);

  it.each([{ when: 'after the scan' }, { when: 'after reopening the dialog' }, { when: 'while the question is open' }])(
    'asks about a file changed $when as it now is, and never rewrites it unasked',
    async ({ when }) => {
      const { page, errors } = await open({
        desktop: { folders: ['/synth', '/synth/Serum', '/card'], files },
        stored: { 'lumatrope.devices': linked },
      });
      const status = dialog(page).getByRole('status');
      await openExport(page);
      for (const c of cases) {
        const victim = `${c.dir}/${c.victim}`;
        await target(page, c.label).click();
        await status.getByText(/2 tables there\s+· 2 need converting/).waitFor();
        if (when === 'after the scan') await putFile(page, victim, c.after);
        if (when === 'after reopening the dialog') {
          await page.keyboard.press('Escape');
          await putFile(page, victim, c.after);
          // A file added meanwhile shows that the folder was read again.
          await putFile(page, `${c.dir}/valid.wav`, c.valid);
          await openExport(page);
          await status.getByText(/3 tables there\s+· 2 need converting/).waitFor();
        }
        await status.getByRole('button', { name: 'Convert all' }).click();
        if (when !== 'while the question is open') {
          expect(await asked(page)).toEqual([`Converting changes 2 files for good:`, c.lossy[2], c.loss]);
          await answer(page, 'Cancel');
          await poll(() => status.getByRole('button', { name: 'Convert all' }).isEnabled()).toBe(true);
          expect(await hostFile(page, victim)).toBe(c.after);
          expect(await hostFile(page, `${c.dir}/${c.lossy[0]}`)).toBe(c.lossy[1]);
          continue;
        }
        expect(await asked(page)).toEqual([`Converting changes 1 file for good:`, c.lossy[2]]);
        await putFile(page, victim, c.after);
        await answer(page, 'Convert');
        // Asked about again as it now is; Cancel leaves it and says so.
        expect(await asked(page)).toEqual([`Converting changes 1 file for good:`, c.loss]);
        await answer(page, 'Cancel');
        await toast(page, `Converted 1 file in ${c.label}. ${c.victim} changed since it was read; it was left as it is.`);
        expect(await hostFile(page, victim)).toBe(c.after);
        expect(await hostFile(page, `${c.dir}/${c.lossy[0]}`)).not.toBe(c.lossy[1]);
      }
      expect(errors).toEqual([]);
    },
  );

  it('reads a folder of 40 files twice to convert them all, not once a file', async () => {
    const dir = '/synth/Serum';
    const many = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`${dir}/t${i}.wav`, base64(int16Wav(ramps(1)))]));
    const { page, errors } = await open({
      desktop: { folders: ['/synth', dir], files: many },
      stored: { 'lumatrope.devices': JSON.stringify([{ id: 'd1', name: 'Serum / Serum 2', profileId: 'serum', path: dir }]) },
    });
    const listings = () => page.evaluate(() => window.__host.calls.filter(([cmd]) => cmd === 'plugin:fs|read_dir').length);
    await openExport(page);
    await target(page, 'Serum / Serum 2').click();
    const status = dialog(page).getByRole('status');
    await status.getByText(/40 tables there\s+· 40 need converting/).waitFor();
    const before = await listings();
    await status.getByRole('button', { name: 'Convert all' }).click();
    await toast(page, 'Converted 40 files in Serum / Serum 2');
    await status.getByText('40 tables there', { exact: true }).waitFor();
    // Once before asking, once at the end.
    expect((await listings()) - before).toBe(2);
    expect(errors).toEqual([]);
  });
});
