// The harmonics editor and its phase tools in the real workspace, as a person uses them: the Harmonics tool, a
// drag up a bar, undo, the Phases switch and the phase tools with their messages.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { statusShown, useWorkspace } from './harness';

const workspace = useWorkspace();

async function open(): Promise<{ page: Page; errors: string[] }> {
  const opened = await workspace.open();
  await opened.page.getByRole('button', { name: 'Harmonics', exact: true }).click();
  return opened;
}

const editor = (page: Page) => page.getByRole('img', { name: 'Harmonics editor' });
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

/** The bars as drawn, once the redraw the last change asked for has run. */
async function bars(page: Page): Promise<Buffer> {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return editor(page).screenshot();
}

/** Drags from the bottom of bar `from` to `top` (a share of the height) of bar `to`, of 64. */
async function dragBars(page: Page, from: number, to: number, top: number): Promise<void> {
  const box = (await editor(page).boundingBox())!;
  const x = (k: number) => box.x + ((k - 0.5) / 64) * box.width;
  await page.mouse.move(x(from), box.y + box.height - 2);
  await page.mouse.down();
  await page.mouse.move(x(to), box.y + box.height * (1 - top), { steps: 4 });
  await page.mouse.up();
}

describe('the harmonics editor in the workspace', () => {
  it('sets a harmonic’s level by a drag, and one undo puts the frame back', async () => {
    const { page, errors } = await open();
    await expect(editor(page).isVisible()).resolves.toBe(true);
    expect(await button(page, 'Levels').getAttribute('aria-pressed')).toBe('true');
    expect(await page.getByTitle('Drag across the bars to set each harmonic’s level').count()).toBe(1);
    const start = await bars(page);

    // The first frame is a sine: bar 3 starts empty.
    await dragBars(page, 3, 3, 0.8);
    const dragged = await bars(page);
    expect(dragged.equals(start)).toBe(false);
    expect(await button(page, 'Undo').isEnabled()).toBe(true);

    await button(page, 'Undo').click();
    expect((await bars(page)).equals(start)).toBe(true);
    expect(await button(page, 'Undo').isEnabled()).toBe(false);
    await button(page, 'Redo').click();
    expect((await bars(page)).equals(dragged)).toBe(true);
    expect(errors).toEqual([]);
  });

  it('switches to phases and aligns them, one undo step; the peak search reports on a sine', async () => {
    const { page, errors } = await open();
    await button(page, 'Phases').click();
    expect(await button(page, 'Phases').getAttribute('aria-pressed')).toBe('true');
    await expect(
      page.getByText('Phase shapes the wave and its peaks; on its own it barely changes the sound').isVisible(),
    ).resolves.toBe(true);
    expect(
      await page
        .getByTitle('Drag across the bars to set each harmonic’s phase (top +180°, center 0°, bottom −180°); levels stay as they are')
        .count(),
    ).toBe(1);
    const sinePhase = await bars(page);

    // The sine's one harmonic, in sine phase, hangs below the centre line; aligned it sits on it.
    await button(page, 'Align').click();
    const aligned = await bars(page);
    expect(aligned.equals(sinePhase)).toBe(false);
    await button(page, 'Undo').click();
    expect((await bars(page)).equals(sinePhase)).toBe(true);
    expect(await button(page, 'Undo').isEnabled()).toBe(false);

    await button(page, 'Minimize peak').click();
    await statusShown(page, 'Peaks were already about as low as they go');
    expect(errors).toEqual([]);
  });

  it('works on every selected frame: the tooltip counts them and Match phases says how many it gave', async () => {
    const { page, errors } = await open();
    expect(await button(page, 'Match phases').isDisabled()).toBe(true);
    expect(await button(page, 'Match phases').getAttribute('title')).toBe('Select several frames to give them this frame’s phases');
    await button(page, 'All').click();
    expect(await page.getByTitle('Drag across the bars to set harmonic levels in all 64 selected frames').count()).toBe(1);
    expect(await button(page, 'Align').getAttribute('title')).toBe(
      'Start every harmonic of the 64 selected frames in step: the sharpest peaks (sound barely changes)',
    );
    await button(page, 'Match phases').click();
    await statusShown(page, "Gave 63 frames this frame's phases");

    await button(page, 'Phases').click();
    const before = await bars(page);
    await button(page, 'Randomize').click();
    expect((await bars(page)).equals(before)).toBe(false);
    expect(errors).toEqual([]);
  });
});
