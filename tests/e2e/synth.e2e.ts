// The built synthesiser worklet registered in Chromium, rendering a note offline.
import { describe, expect, it } from 'vitest';
import { poll, useBrowserSite } from './harness';
import type { SynthPageResult } from '../pages/synth';

const env = useBrowserSite();

describe('synthesiser worklet in the browser', () => {
  it('registers "wavetable-osc" and plays note 69 at 440 Hz on both channels', async () => {
    const page = await env.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${env.url}tests/pages/synth.html`);
    const result = page.getByTestId('result');
    await poll(() => result.textContent()).toMatch(/^(\{|failed)/);
    const text = (await result.textContent()) ?? '';
    expect(text).not.toMatch(/^failed/);
    const r = JSON.parse(text) as SynthPageResult;
    expect(r.parameters.sort()).toEqual(['position', 'positionY', 'positionZ', 'scanRate', 'scanRateY', 'scanRateZ']);
    expect(r.silenceBefore).toBe(0);
    expect(r.peakAfter).toBeCloseTo(0.25, 2); // full velocity at full sustain
    expect(r.frequency).toBeCloseTo(440, 1);
    expect(r.channelsEqual).toBe(true);
    expect(r.finite).toBe(true);
    expect(r.reports).toEqual(['mod']);
    expect(errors).toEqual([]);
    await page.close();
  });
});
