// The 3D table view and its navigator in the built page: drawing in each mode and theme, picking, the camera's
// drag, reset and turns, wheel zoom, and the navigator hidden in a short box.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, painted, poll, useBrowserSite } from './harness';

const site = useBrowserSite();
let context: BrowserContext | undefined;
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

type Views = Page & { errors: string[] };

async function open(viewport = { width: 900, height: 560 }): Promise<Views> {
  context = await newContext(site.browser, { viewport, colorScheme: 'dark' });
  const page = (await context.newPage()) as Views;
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(site.url + 'tests/pages/views.html');
  await page.waitForSelector('body[data-ready]');
  return page;
}

function call<T = unknown>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ([n, a]) => (window as never as Record<string, Record<string, (...x: unknown[]) => unknown>>).__views[n](...a),
    [name, args] as const,
  ) as Promise<T>;
}

type CameraState = { yaw: number; pitch: number; scale: number; panX: number; panY: number };
const camera = (page: Page) => call<CameraState>(page, 'camera');
const view = (page: Page) => page.locator('canvas[aria-label="3D wavetable view"]');
const angle = (page: Page) => page.locator('.angle');

describe('WavetableView3D', () => {
  it.each([
    ['ridges', { count: 200, selected: 100, multi: [40, 41] }],
    ['grid', { count: 64, cols: 8, selected: 10, multi: [12], playhead: { x: 1, y: 1 } }],
    ['cube', { count: 64, cols: 8, layers: 4, selected: 20 }],
    ['heat', { count: 64, selected: 5, pitch: 1.3 }],
  ])('draws %s in both themes', async (name, setup) => {
    const page = await open();
    mkdirSync(shots, { recursive: true });
    const { pitch, ...props } = setup as typeof setup & { pitch?: number };
    await call(page, 'camera', { yaw: 0.38, pitch: pitch ?? 0.55 });
    await call(page, 'view3d', { n: 512, ...props });
    for (const theme of ['midnight', 'daylight']) {
      await call(page, 'theme', theme);
      await painted(page);
      await page.screenshot({ path: join(shots, `view3d-${name}-${theme}.png`) });
    }
    expect(page.errors).toEqual([]);
  });

  it('picks the nearest drawn ridge on a click, a right-click opens its menu, and a miss picks nothing', async () => {
    const page = await open();
    await call(page, 'camera', { yaw: Math.PI / 2, pitch: 0 });
    await call(page, 'view3d', { count: 8, n: 256, selected: -1, height: 300 });
    const box = (await view(page).boundingBox())!;
    // From the side: frame i of 8 at depth (i / 7 − 0.5) × 1.35 in a box −0.756 … 0.891 deep and ±0.36 high.
    const d = Math.min((box.width - 16) / 1.647, (box.height - 16) / 0.72);
    const at = (i: number) => box.x + box.width / 2 + ((i / 7 - 0.5) * 1.35 - 0.0675) * d;
    await page.mouse.click(at(5), box.y + box.height / 2);
    await page.mouse.click(at(2) + 3, box.y + box.height / 2, { button: 'right' });
    // 30 px beyond the last frame's line, farther than the 26 px a hit may lie.
    await page.mouse.click(at(7) + 30, box.y + box.height / 2);
    expect(await call(page, 'calls')).toEqual(['select 5', 'context 2']);
    expect(page.errors).toEqual([]);
  });

  it('turns by drag, zooms by wheel about the pointer within 0.5 to 8, and resets both on a double-click', async () => {
    const page = await open();
    await call(page, 'camera', { yaw: 0.38, pitch: 0.55 });
    await call(page, 'view3d', { count: 16, n: 256, selected: 2 });
    const box = (await view(page).boundingBox())!;
    await page.mouse.move(box.x + 100, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 102, box.y + 101);
    expect((await camera(page)).yaw).toBe(0.38);
    await page.mouse.move(box.x + 150, box.y + 300, { steps: 4 });
    await page.mouse.up();
    // The pitch stops at 1.5 however far the drag tilts.
    expect(await camera(page)).toMatchObject({ yaw: expect.closeTo(0.38 + 0.4, 9), pitch: 1.5 });
    expect(await call(page, 'calls')).toEqual([]);
    await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2);
    await page.mouse.wheel(0, -200);
    await poll(async () => (await camera(page)).scale).toBeCloseTo(Math.exp(0.3), 9);
    expect((await camera(page)).panX).toBeCloseTo(100 - 100 * Math.exp(0.3), 6);
    await poll(() => angle(page).textContent()).toBe('45° · 86° · 1.3×');
    for (let k = 0; k < 10; k++) await page.mouse.wheel(0, -2000);
    await poll(async () => (await camera(page)).scale).toBe(8);
    await view(page).dblclick({ position: { x: 20, y: 20 } });
    await poll(() => camera(page)).toEqual({
      yaw: expect.closeTo(0.38, 9),
      pitch: expect.closeTo(0.55, 9),
      scale: 1,
      panX: 0,
      panY: 0,
    });
    expect(page.errors).toEqual([]);
  });

  it('leaves the wheel and the viewport alone without the navigator, and hides the navigator in a short box', async () => {
    const page = await open();
    await call(page, 'view3d', { count: 16, n: 256, navigator: false, height: 300 });
    expect(await page.getByRole('group', { name: '3D view navigator' }).count()).toBe(0);
    const box = (await view(page).boundingBox())!;
    await page.mouse.move(box.x + 50, box.y + 50);
    await page.mouse.wheel(0, -300);
    await painted(page);
    expect((await camera(page)).scale).toBe(1);
    await call(page, 'view3d', { navigator: true, height: 130 });
    await painted(page);
    expect(await page.getByRole('group', { name: '3D view navigator' }).count()).toBe(0);
    await call(page, 'view3d', { height: 131 });
    await page.getByRole('group', { name: '3D view navigator' }).waitFor();
    expect(page.errors).toEqual([]);
  });
});

describe('ViewNavigator', () => {
  it('faces an axis end on a click, orbits on a drag of the ball and resets on a press without movement', async () => {
    const page = await open();
    await call(page, 'camera', { yaw: 10, pitch: 0.3 });
    await call(page, 'view3d', { count: 16, n: 256, cols: 4, layers: 2, height: 300 });
    const nav = page.getByRole('group', { name: '3D view navigator' });
    await nav.getByRole('button', { name: 'Top — looking down on the table (+Z: layers)' }).click();
    await poll(async () => (await camera(page)).pitch).toBe(Math.PI / 2);
    // The short way round from 10 rad: to 4π.
    expect((await camera(page)).yaw).toBeCloseTo(4 * Math.PI, 9);
    await poll(() => angle(page).textContent()).toBe('0° · 90°');
    await nav.getByRole('button', { name: 'Other side (−X: columns)' }).press('Enter');
    // From 4π the short way to −π/2 ends at 4π − π/2: 630°, shown modulo a turn.
    await poll(() => angle(page).textContent()).toBe('270° · 0°');
    const ball = (await nav.boundingBox())!;
    // A press on the ball away from every end: 30 px left of its centre, below the axis ends.
    const x = ball.x + 42 - 25;
    const y = ball.y + 42 + 25;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 10, y, { steps: 2 });
    await page.mouse.up();
    await poll(() => angle(page).textContent()).toBe('281° · 0°');
    await page.mouse.click(x, y);
    await poll(() => angle(page).textContent()).toBe('22° · 32°');
    expect(page.errors).toEqual([]);
  });
});
