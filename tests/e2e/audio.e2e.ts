// The page's audio engine in Chromium: a document table played through the real worklet to the output.
import { describe, expect, it } from 'vitest';
import { poll, useBrowserSite } from './harness';
import type { AudioPageState } from '../pages/audio';

interface AudioTest {
  load(frameCount: number, frameSize: number): Promise<void>;
  noteOn(note: number): Promise<void>;
  noteOff(note?: number): void;
  silenceFrame(index: number): void;
  undo(): void;
  state(): AudioPageState;
}

declare global {
  interface Window {
    audioTest: AudioTest;
  }
}

const env = useBrowserSite();

describe('audio engine in the browser', () => {
  it('plays a note of the document table, follows edits of the frame it plays and falls silent after release', async () => {
    const page = await env.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text()); // the engine's worklet errors are console errors
    });
    await page.goto(`${env.url}tests/pages/audio.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(() => window.audioTest.load(16, 2048));
    const state = () => page.evaluate(() => window.audioTest.state());
    expect((await state()).running).toBe(false);

    await page.evaluate(() => window.audioTest.noteOn(57));
    expect(await state()).toMatchObject({ running: true, held: [57], note: 57, contextState: 'running' });
    // Saws at 0.5/k through the default envelope's 0.8 sustain and the 0.3 output gain peak well above 0.01.
    await poll(async () => (await state()).peak).toBeGreaterThan(0.01);
    await poll(async () => (await state()).env).toBeGreaterThan(0.5);

    // The position stands at frame 0, so the note follows that frame's edits while it is held.
    await page.evaluate(() => window.audioTest.silenceFrame(0));
    await poll(async () => (await state()).peak).toBeLessThan(1e-4);
    await page.evaluate(() => window.audioTest.undo());
    await poll(async () => (await state()).peak).toBeGreaterThan(0.01);

    await page.evaluate(() => window.audioTest.noteOff(57));
    expect((await state()).held).toEqual([]);
    await poll(async () => (await state()).peak).toBeLessThan(1e-4);
    expect(errors).toEqual([]);
    await page.close();
  });
});
