// Playing a sphere into the SWN through the browser's audio output: progress, stop and done.
import { describe, expect, it } from 'vitest';
import { sphereBrowseOrder } from '../../src/lib/devices/sphere';
import { poll, useBrowserSite } from './harness';

const env = useBrowserSite();

describe('sphere playback', () => {
  it('reports progress while it plays, 0 once stopped, and settles done', async () => {
    const page = await env.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${env.url}tests/pages/sphere.html`);
    await page.waitForFunction(() => 'sphereTest' in window);
    await page.evaluate(() => window.sphereTest.play());
    // The signal starts 0.25 s after the context's time and lasts about 2.5 s.
    await poll(() => page.evaluate(() => window.sphereTest.progress())).toBeGreaterThan(0.05);
    const progress = await page.evaluate(() => window.sphereTest.progress());
    expect(progress).toBeLessThan(1);
    await page.evaluate(() => window.sphereTest.stop());
    expect(await page.evaluate(() => window.sphereTest.progress())).toBe(0);
    expect(await page.evaluate(() => window.sphereTest.done())).toBe('done');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('settles done when stopped before the signal has begun', async () => {
    const page = await env.browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${env.url}tests/pages/sphere.html`);
    await page.waitForFunction(() => 'sphereTest' in window);
    // Stopped in the same turn as the start, well inside the 0.25 s lead-in.
    await page.evaluate(() => {
      window.sphereTest.play();
      window.sphereTest.stop();
    });
    expect(await page.evaluate(() => window.sphereTest.progress())).toBe(0);
    expect(await page.evaluate(() => window.sphereTest.done())).toBe('done');
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each([
    ['a volume along the module’s browse path', true, sphereBrowseOrder],
    ['any other table in order', false, sphereBrowseOrder.map((_, k) => k)],
  ])('sends %s', async (_, volume, order) => {
    const page = await env.browser.newPage();
    await page.goto(`${env.url}tests/pages/sphere.html`);
    await page.waitForFunction(() => 'sphereTest' in window);
    await page.evaluate((v) => window.sphereTest.play(v), volume);
    expect(await page.evaluate(() => window.sphereTest.sentOrder())).toEqual(order);
    await page.evaluate(() => window.sphereTest.stop());
    await page.evaluate(() => window.sphereTest.done());
    await page.close();
  });
});
