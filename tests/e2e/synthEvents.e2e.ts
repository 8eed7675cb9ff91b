// The built synthesiser worklet in Chromium: filter switches, a scan stop and a change of every frame of a
// 1,024-frame table, each while a note plays, rendered offline with the events at exact sample frames.
import { describe, expect, it } from 'vitest';
import { poll, useBrowserSite } from './harness';
import type { SynthEventsResult } from '../pages/synthEvents';

const env = useBrowserSite();

describe('synthesiser events in the browser', () => {
  it('switches the filter and stops a scan without clicks, and takes many frames in one message', async () => {
    const page = await env.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${env.url}tests/pages/synthEvents.html`);
    const result = page.getByTestId('result');
    await poll(() => result.textContent()).toMatch(/^(\{|failed)/);
    const text = (await result.textContent()) ?? '';
    expect(text).not.toMatch(/^failed/);
    const r = JSON.parse(text) as SynthEventsResult;
    expect(r.filterClicks.map((c) => `${c.from} → ${c.to}`)).toEqual(['off → lowpass', 'lowpass → highpass', 'highpass → off']);
    // A switch adds at most 6 dB above 8 kHz to the steady sound.
    for (const c of r.filterClicks) expect(c.db, `${c.from} → ${c.to}`).toBeLessThanOrEqual(6);
    expect(r.scanStop.step).toBeLessThanOrEqual(1.5 * r.scanStop.own);
    expect(r.framesEqual).toBe(true);
    expect(r.framesPeak).toBeGreaterThan(0.05);
    expect(errors).toEqual([]);
    await page.close();
  });
});
