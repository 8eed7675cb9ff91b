// The page's drawing surfaces keep no title while a drag is under way: its tooltip would sit over the drawing.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, useWorkspace } from './harness';

const env = useWorkspace();

const surfaces: [string, (page: Page) => ReturnType<Page['locator']>, string][] = [
  [
    'the frame editor, drawing with the pencil',
    (page) => page.getByRole('img', { name: 'Frame editor', exact: true }),
    'Draw freehand on the frame',
  ],
  [
    'the 3D view, turning it',
    (page) => page.getByLabel('3D wavetable view', { exact: true }),
    'Drag to rotate (Shift = fine) · scroll or pinch to zoom · click a frame to select · double-click to reset the view',
  ],
];

describe('a drag', () => {
  it.each(surfaces)('over %s shows no tooltip until the release', async (_, surface, title) => {
    const { page, errors } = await env.open();
    const target = surface(page);
    expect(await target.getAttribute('title')).toBe(title);
    const box = (await target.boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.3, { steps: 4 });
    await poll(() => target.getAttribute('title')).toBeNull();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.6, { steps: 4 });
    expect(await target.getAttribute('title')).toBeNull();
    await page.mouse.up();
    await poll(() => target.getAttribute('title')).toBe(title);
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
