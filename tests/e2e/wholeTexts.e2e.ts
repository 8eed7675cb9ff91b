// Texts a person reads whole: the Sample dialog's method blurbs at every size, and a long notification, which
// keeps to three lines on screen while the log holds all of it.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { floatWav } from '../../src/lib/importing/testFiles';
import { sampleMethods } from '../../src/lib/importing/sampleToTable';
import { painted, statusShown, useWorkspace } from './harness';

const workspace = useWorkspace();

/** Drops a five-second recording on the workspace, which opens the Sample dialog. */
async function openSampleDialog(page: Page) {
  const samples = Float32Array.from({ length: 5 * 44100 }, (_, i) => Math.sin((2 * Math.PI * 220 * i) / 44100) * 0.5);
  const bytes = Array.from(floatWav(samples));
  const transfer = await page.evaluateHandle((b) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(b)], 'take.wav', { type: 'audio/wav' }));
    return dt;
  }, bytes);
  await page.locator('.workspace').dispatchEvent('drop', { dataTransfer: transfer });
  const dialog = page.getByRole('dialog', { name: /^Sample → wavetable/ });
  await dialog.waitFor();
  await painted(page);
  return dialog;
}

describe('the Sample dialog’s method list', () => {
  it.each([
    ['1', 1024, 700],
    ['1.5', 1024, 700],
    ['1.5', 760, 560],
    ['0.75', 760, 560],
  ])('at %s in %d × %d shows every blurb whole', async (scale, width, height) => {
    const { page, errors } = await workspace.open({ viewport: { width, height }, stored: { 'lumatrope.uiScale': scale } });
    const dialog = await openSampleDialog(page);
    const methods = dialog.getByRole('radiogroup', { name: 'Method' });
    for (const m of sampleMethods) {
      const entry = methods.locator('label.method', { has: page.getByRole('radio', { name: m.name, exact: true }) });
      expect(await entry.locator('small').textContent()).toBe(m.blurb);
      // Nothing of the line is cut: no overflow inside the entry, and its text's last line ends inside it.
      const fit = await entry.evaluate((label) => {
        const text = label.querySelector('span')!;
        const small = label.querySelector('small')!;
        const rects = [...small.getClientRects()];
        const last = rects[rects.length - 1]!;
        const box = label.getBoundingClientRect();
        return {
          clipped: text.scrollWidth > text.clientWidth + 1 || text.scrollHeight > text.clientHeight + 1,
          inside: last.right <= box.right + 0.5 && last.bottom <= box.bottom + 0.5,
        };
      });
      expect(fit, m.name).toEqual({ clipped: false, inside: true });
    }
    expect(errors).toEqual([]);
  });
});

const pluginHost = `window.__LUMATROPE_PLUGIN__ = true;
  window.ipc = { postMessage: () => {} };`;

describe('a long notification', () => {
  it.each(['1', '1.5'])('at %s keeps to three lines inside the window, and the log has its whole text', async (zoom) => {
    const { page, errors } = await workspace.open({ viewport: { width: 1024, height: 700 }, init: [pluginHost] });
    // A plugin host scales the page itself; the root's zoom stands in for it here.
    await page.evaluate((z) => document.documentElement.style.setProperty('zoom', z), zoom);
    const logged: string[] = [];
    page.on('console', (m) => logged.push(`${m.type()}: ${m.text()}`));
    // The toast's time only moves when the test moves it.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    const error = (message: string) =>
      page.evaluate((m) => (window as unknown as { __ltPlugin: { receive(x: unknown): void } }).__ltPlugin.receive(m), {
        type: 'error',
        message,
      });
    const toastText = page.getByRole('status').locator('.toast-text');
    const measure = () =>
      toastText.evaluate((text) => {
        const toast = text.parentElement!.getBoundingClientRect();
        return {
          height: (text as HTMLElement).offsetHeight,
          cut: text.scrollHeight > text.clientHeight + 1,
          top: toast.top,
          bottom: toast.bottom,
        };
      });

    await error('Disk full');
    await statusShown(page, 'Disk full', { exact: true });
    const line = (await measure()).height;

    const long = Array.from({ length: 500 }, (_, i) => `Step ${i} failed;`)
      .join(' ')
      .slice(0, 5000);
    expect(long.length).toBe(5000);
    await error(long);
    await statusShown(page, long, { exact: true });
    const shown = await measure();
    // Three lines, whole pixels each way.
    expect(Math.abs(shown.height - 3 * line)).toBeLessThanOrEqual(2);
    expect(shown.cut).toBe(true);
    expect(shown.top).toBeGreaterThan(0);
    expect(shown.bottom).toBeLessThanOrEqual(700);
    expect(logged).toContain(`error: ${long}`);
    expect(errors).toEqual([]);
  });
});
