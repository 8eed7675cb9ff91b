// The built page starts in a plain browser and shows what the DSP module computed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, serveDist } from './harness';

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  site = await serveDist();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

describe('page start', () => {
  it('loads the DSP module and shows the harmonics of the start frame', async () => {
    const page = await browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(site.url);
    const text = await page.getByTestId('magnitudes').textContent({ timeout: 15_000 });
    expect(text?.split(' ')).toEqual(['0.000', '0.000', '0.000', '0.500', '0.000', '0.000']);
    expect(errors).toEqual([]);
    await page.close();
  });
});
