// The built page starts in a plain browser and shows what the DSP module computed.
import { describe, expect, it } from 'vitest';
import { useBrowserSite } from './harness';

const env = useBrowserSite();

describe('page start', () => {
  it('loads the DSP module and shows the harmonics of the start frame', async () => {
    const page = await env.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(env.url);
    const text = await page.getByTestId('magnitudes').textContent({ timeout: 15_000 });
    expect(text?.split(' ')).toEqual(['0.000', '0.000', '0.000', '0.500', '0.000', '0.000']);
    expect(errors).toEqual([]);
    await page.close();
  });
});
