// The 3D view in the real workspace, used as a person would: the start table's ridges above the strip, a drag that
// turns the camera and shows in the navigator's angle, a double-click back to the default, a reload that keeps
// the camera, picking a ridge, level colours, and the grid's 3D and cube views.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { clmChunk, floatWav, wt3dChunk } from '../../src/lib/importing/testFiles';
import { painted, poll, useWorkspace } from './harness';

const workspace = useWorkspace();
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

const open = (viewport = { width: 1280, height: 820 }, theme = 'midnight') =>
  workspace.open({ viewport, stored: { 'lumatrope.theme': theme } });

const table = (page: Page) => page.getByRole('region', { name: 'Table' });
const view = (page: Page) => table(page).locator('canvas[aria-label="3D wavetable view"]');
const angle = (page: Page) => table(page).getByRole('group', { name: '3D view navigator' }).locator('xpath=..').locator('.angle');

/** The camera the view last stored, in whole degrees of yaw (modulo a turn) and pitch: a turn stores it when it ends. */
const storedTurn = (page: Page) =>
  page.evaluate(() => {
    const { yaw, pitch } = JSON.parse(localStorage.getItem('lumatrope.view3d') ?? '{}') as { yaw?: number; pitch?: number };
    const deg = (r: number | undefined) => Math.round(((r ?? NaN) * 180) / Math.PI);
    return [((deg(yaw) % 360) + 360) % 360, deg(pitch)];
  });

/** Drops a volume of cols × rows × layers 256-sample frames, each a sine of its own level. */
async function dropTable(page: Page, cols: number, rows: number, layers: number) {
  const count = cols * rows * layers;
  const samples = Float32Array.from(
    { length: count * 256 },
    (_, i) => Math.sin((2 * Math.PI * (i % 256)) / 256) * (0.2 + Math.floor(i / 256) / count),
  );
  const bytes = Array.from(floatWav(samples, [clmChunk(256), wt3dChunk(256, cols, rows, layers)]));
  const transfer = await page.evaluateHandle((b) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(b)], 'table.wav', { type: 'audio/wav' }));
    return dt;
  }, bytes);
  const target = page.getByRole('application', { name: 'Lumatrope workspace' });
  await target.dispatchEvent('dragover', { dataTransfer: transfer });
  await target.dispatchEvent('drop', { dataTransfer: transfer });
  await table(page)
    .getByText(layers > 1 ? `${cols} × ${rows} × ${layers}` : `${cols} × ${rows}`)
    .waitFor();
}

describe('the 3D view of a row table', () => {
  it('turns with a drag, goes back to the default angle on a double-click, and keeps its camera over a reload', async () => {
    const { page, errors } = await open();
    await poll(() => angle(page).textContent()).toBe('22° · 32°');
    const box = (await view(page).boundingBox())!;
    const x = box.x + box.width * 0.3;
    const y = box.y + box.height * 0.8;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 50, y, { steps: 5 });
    await page.mouse.move(x + 100, y + 25, { steps: 5 });
    await page.mouse.up();
    // 100 px × 0.008 rad = 0.8 rad more yaw (46°), 25 px × 0.008 = 0.2 rad more pitch (11°).
    await poll(() => angle(page).textContent()).toBe('68° · 43°');
    await page.reload();
    await table(page).getByText('64 frames').waitFor();
    await poll(() => angle(page).textContent()).toBe('68° · 43°');
    await view(page).dblclick({ position: { x: 5, y: 5 } });
    await poll(() => angle(page).textContent()).toBe('22° · 32°');
    expect(errors).toEqual([]);
  });

  it('selects the ridge under a click, and colours the lines by level from the table head', async () => {
    const { page, errors } = await open();
    const status = page.locator('.centre').getByText(/^Frame \d+$/);
    await poll(() => status.textContent()).toBe('Frame 1');
    // From straight in front the frames stack in depth: the first frame is the nearest line, drawn in front.
    await table(page)
      .getByRole('button', { name: /^Front — frames stacked/ })
      .click();
    await poll(() => angle(page).textContent()).toBe('0° · 0°');
    await table(page)
      .getByRole('button', { name: /^Side — frames laid out left to right/ })
      .click();
    await poll(() => angle(page).textContent()).toBe('90° · 0°');
    // The turn has ended once it has stored the camera it turned to; the click below needs the view at rest.
    await poll(() => storedTurn(page)).toEqual([90, 0]);
    await painted(page);
    // From the side the frames run left to right across the view: the fit box's depth −0.756 … 0.891 across and
    // its height ±0.36 up, fitted into the canvas less 8 px each side and centred. Frame 33 of 64 lies at depth
    // (32 / 63 − 0.5) × 1.35.
    const box = (await view(page).boundingBox())!;
    const d = Math.min((box.width - 16) / (0.891 + 0.756), (box.height - 16) / 0.72);
    const depth = (32 / 63 - 0.5) * 1.35;
    const x = box.x + box.width / 2 + (depth - (0.891 - 0.756) / 2) * d;
    await page.mouse.click(x, box.y + box.height / 2);
    await poll(() => status.textContent()).toBe('Frame 33');
    const levels = table(page).getByRole('button', { name: 'Level colors' });
    expect(await levels.getAttribute('aria-pressed')).toBe('false');
    await levels.click();
    await poll(() => levels.getAttribute('aria-pressed')).toBe('true');
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.view3d.options'))).toBe(
      '{"levelColors":true,"invertX":false,"invertY":false}',
    );
    expect(errors).toEqual([]);
  });
});

describe('the 3D views of grids and volumes', () => {
  it('shows a grid in 3D and a volume as a cube, each turned to its own angle', async () => {
    const { page, errors } = await open();
    await dropTable(page, 4, 3, 1);
    expect(await view(page).count()).toBe(0);
    await table(page).getByRole('button', { name: '3D', exact: true }).click();
    await poll(() => angle(page).textContent()).toBe('0° · 46°');
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'workspace-3d-grid.png') });
    await dropTable(page, 4, 2, 3);
    await table(page).getByRole('button', { name: 'Cube', exact: true }).click();
    await poll(() => angle(page).textContent()).toBe('26° · 22°');
    await page.screenshot({ path: join(shots, 'workspace-3d-cube.png') });
    expect(errors).toEqual([]);
  });
});

it.each([
  ['midnight', { width: 1280, height: 820 }],
  ['daylight', { width: 760, height: 560 }],
])('the ridges are drawn in %s at %o', async (theme, viewport) => {
  const { page, errors } = await open(viewport, theme);
  mkdirSync(shots, { recursive: true });
  await painted(page);
  await page.screenshot({ path: join(shots, `workspace-3d-${theme}.png`) });
  expect(errors).toEqual([]);
});
