// The centre's room in small windows and at large interface sizes: columns folded to their rails and back, a
// folded column shown by its rail beside or over the centre, and the editor's canvas and tools on screen.
// Widths are layout widths (offsetWidth), which the root's zoom does not scale.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { painted, poll, useWorkspace } from './harness';

const workspace = useWorkspace();

// A stored layout of the person's own, which folding for room must leave as it is.
const stored = JSON.stringify({ libWidth: 230, sideWidth: 330, libOpen: true, sideOpen: true, tableShare: 0.5 });

const open = (scale: string, width: number, height: number) =>
  workspace.open({ viewport: { width, height }, stored: { 'lumatrope.uiScale': scale, 'lumatrope.layout': stored } });

const widthOf = (page: Page, selector: string) => page.locator(selector).evaluate((e) => (e as HTMLElement).offsetWidth);
const storedLayout = (page: Page) => page.evaluate(() => localStorage.getItem('lumatrope.layout'));
const libRail = (page: Page) => page.getByRole('button', { name: 'Show the library' });
const sideRail = (page: Page) => page.getByRole('button', { name: 'Show the edit and sound panel' });
const editor = (page: Page) => page.getByRole('region', { name: 'Frame editor' });

/** The buttons of the header, both heads and the editor's bars that lie partly outside the window. */
function buttonsOffScreen(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const places = ['header.top', '.table-area > :first-child', '.editor-area > :first-child', '.editor-bars'];
    return places.flatMap((place) =>
      [...document.querySelectorAll(`${place} button`)]
        .filter((b) => {
          const r = b.getBoundingClientRect();
          if (r.width === 0) return false;
          return r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5;
        })
        .map((b) => b.getAttribute('aria-label') ?? b.textContent?.trim() ?? '?'),
    );
  });
}

async function canvasHeight(page: Page): Promise<number> {
  return editor(page)
    .getByRole('img', { name: 'Frame editor' })
    .evaluate((c) => (c as HTMLElement).offsetHeight);
}

describe('columns folded for the centre’s room', () => {
  it.each([
    { width: 1024, height: 700, canvasMin: 180 },
    { width: 760, height: 560, canvasMin: 0 },
  ])(
    'at 150 % in $width × $height both fold, the editor and its tools stay on screen, and at 1600 × 1000 both come back',
    async ({ width, height, canvasMin }) => {
      const { page, errors } = await open('1.5', width, height);
      await painted(page);
      expect(await widthOf(page, '.centre')).toBeGreaterThanOrEqual(360);
      expect(await libRail(page).isVisible()).toBe(true);
      expect(await sideRail(page).isVisible()).toBe(true);
      expect(await buttonsOffScreen(page)).toEqual([]);
      if (canvasMin) expect(await canvasHeight(page)).toBeGreaterThanOrEqual(canvasMin);
      expect(await storedLayout(page)).toBe(stored);

      await page.setViewportSize({ width: 1600, height: 1000 });
      await poll(() => widthOf(page, '.lib-col')).toBe(230);
      expect(await widthOf(page, '.side-col')).toBe(330);
      expect(await page.getByRole('button', { name: 'Hide library' }).isVisible()).toBe(true);
      expect(await page.getByRole('button', { name: 'Hide inspector' }).isVisible()).toBe(true);
      expect(await storedLayout(page)).toBe(stored);
      expect(errors).toEqual([]);
    },
  );

  it('keeps the Harmonics body of 200 px at 150 % in 1024 × 700', async () => {
    const { page } = await open('1.5', 1024, 700);
    await editor(page).getByRole('button', { name: 'Harmonics', exact: true }).click();
    await painted(page);
    expect(await page.locator('.editor-body').evaluate((e) => (e as HTMLElement).offsetHeight)).toBeGreaterThanOrEqual(200);
    expect(await widthOf(page, '.centre')).toBeGreaterThanOrEqual(360);
  });

  it('at 100 % in 760 × 560 folds the library alone and keeps 180 px of canvas', async () => {
    const { page } = await open('1', 760, 560);
    await painted(page);
    expect(await widthOf(page, '.centre')).toBeGreaterThanOrEqual(360);
    expect(await libRail(page).isVisible()).toBe(true);
    expect(await widthOf(page, '.side-col')).toBe(330);
    expect(await canvasHeight(page)).toBeGreaterThanOrEqual(180);
    expect(await buttonsOffScreen(page)).toEqual([]);
  });

  it('at 150 % in 760 × 560 the editor’s head keeps its tools, as icons, on the frame’s line', async () => {
    const { page } = await open('1.5', 760, 560);
    await painted(page);
    const head = page.locator('.editor-area > :first-child');
    const classes = (await head.getAttribute('class'))?.split(' ') ?? [];
    expect([classes.includes('tight'), classes.includes('wrapped')]).toEqual([true, false]);
    const name = (await head.getByText('Frame 1').boundingBox())!;
    const pencil = (await editor(page).getByRole('button', { name: 'Pencil', exact: true }).boundingBox())!;
    // On one line: the button's middle lies within the name's line box, not a row below it.
    const middle = pencil.y + pencil.height / 2;
    expect(middle).toBeGreaterThan(name.y);
    expect(middle).toBeLessThan(name.y + name.height);
  });

  it('at 150 % in 760 × 560 a table head wrapped by a long name keeps its tools whole above the editor', async () => {
    const { page } = await open('1.5', 760, 560);
    await page.getByRole('textbox', { name: 'Table name' }).fill('A very long table name '.repeat(4));
    await painted(page);
    const cut = () =>
      page.evaluate(() => {
        const area = document.querySelector('.table-area')!.getBoundingClientRect();
        return [...document.querySelectorAll('.table-area > :first-child button')]
          .filter((b) => b.getBoundingClientRect().bottom > area.bottom + 0.5)
          .map((b) => b.getAttribute('aria-label') ?? b.textContent?.trim());
      });
    await poll(cut).toEqual([]);
  });

  it('opens the columns again in the reverse order as the window grows', async () => {
    const { page } = await open('1.5', 1024, 700);
    const shown = async () => [await widthOf(page, '.lib-col'), await widthOf(page, '.side-col')];
    expect(await shown()).toEqual([34, 34]);
    // 1100 / 1.5 = 733 px: room for the side panel (34 + 330 + 360 = 724), not yet for the library.
    await page.setViewportSize({ width: 1100, height: 700 });
    await poll(shown).toEqual([34, 330]);
    // 1400 / 1.5 = 933 px: room for both (230 + 330 + 360 = 920).
    await page.setViewportSize({ width: 1400, height: 700 });
    await poll(shown).toEqual([230, 330]);
    expect(await storedLayout(page)).toBe(stored);
  });
});

describe('a folded column shown by its rail', () => {
  it('at 150 % in 1024 × 700: the library beside the centre, the side panel over it, neither stored', async () => {
    const { page, errors } = await open('1.5', 1024, 700);
    await libRail(page).click();
    await poll(() => widthOf(page, '.lib-col')).toBe(230);
    expect(await widthOf(page, '.centre')).toBeGreaterThanOrEqual(360);
    expect(await sideRail(page).isVisible()).toBe(true);

    // The side panel alone would leave 683 − 34 − 330 = 319 px: it lies over the centre, and the library folds.
    await sideRail(page).click();
    const hide = page.getByRole('button', { name: 'Hide inspector' });
    await hide.waitFor();
    expect(await widthOf(page, '.side-col')).toBe(34);
    expect(await widthOf(page, '.side-col .column-content')).toBe(330);
    expect(await libRail(page).isVisible()).toBe(true);
    expect(await widthOf(page, '.centre')).toBeGreaterThanOrEqual(360);
    // It is what lies on top over the centre.
    const over = await hide.evaluate((b) => {
      const r = b.getBoundingClientRect();
      return (
        document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === b ||
        b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2))
      );
    });
    expect(over).toBe(true);
    await page.keyboard.press('Escape');
    await sideRail(page).waitFor();
    expect(await storedLayout(page)).toBe(stored);
    expect(errors).toEqual([]);
  });

  it.each([
    // A press on a tool beside it: it closes the library and chooses the tool.
    { how: 'a press outside', close: (page: Page) => editor(page).getByRole('button', { name: 'Line', exact: true }).click() },
    { how: 'its hide button', close: (page: Page) => page.getByRole('button', { name: 'Hide library' }).click() },
  ])('at 150 % in 760 × 560 the library lies over the centre and closes on $how', async ({ close }) => {
    const { page } = await open('1.5', 760, 560);
    await libRail(page).click();
    await page.getByRole('button', { name: 'Hide library' }).waitFor();
    expect(await widthOf(page, '.lib-col')).toBe(34);
    // A press inside it leaves it open.
    await page.locator('.lib-col .column-content').click({ position: { x: 100, y: 200 } });
    expect(await page.getByRole('button', { name: 'Hide library' }).isVisible()).toBe(true);
    await close(page);
    await libRail(page).waitFor();
    expect(await storedLayout(page)).toBe(stored);
  });

  it('a column closed by hand opens from its rail over the centre, and stays open where there is room', async () => {
    const closed = JSON.stringify({ ...JSON.parse(stored), libOpen: false });
    const { page } = await workspace.open({
      viewport: { width: 760, height: 560 },
      stored: { 'lumatrope.uiScale': '1.5', 'lumatrope.layout': closed },
    });
    await libRail(page).click();
    await page.getByRole('button', { name: 'Hide library' }).waitFor();
    expect(await widthOf(page, '.lib-col')).toBe(34);
    expect(JSON.parse((await storedLayout(page))!).libOpen).toBe(true);
    await page.keyboard.press('Escape');
    await libRail(page).waitFor();
    await page.setViewportSize({ width: 1600, height: 1000 });
    await poll(() => widthOf(page, '.lib-col')).toBe(230);
  });
});
