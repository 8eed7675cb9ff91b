// Leaving the workspace in a plain browser: the browser's own leave prompt while tables are unsaved, and none
// while nothing would be lost. In the desktop program the host asks instead, from what the page reports.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { fakeDesktopScript } from './fakeDesktop';
import { poll, useWorkspace } from './harness';

const workspace = useWorkspace();

/** Closes the page as its tab would be closed; answers whether the browser asked first, dismissing it. */
async function closeAsks(page: Page): Promise<boolean> {
  const asked = new Promise<boolean>((done) => {
    page.once('dialog', (dialog) => {
      done(dialog.type() === 'beforeunload');
      void dialog.dismiss();
    });
    page.once('close', () => done(false));
  });
  await page.close({ runBeforeUnload: true });
  return asked;
}

describe('leaving the page', () => {
  it('asks while a table is unsaved, keeps the page on Cancel, and closes at once with nothing unsaved', async () => {
    const { page, errors } = await workspace.open();
    // The browser asks only after the person has interacted with the page.
    await page.getByRole('region', { name: 'Table' }).click({ position: { x: 5, y: 5 } });
    expect(await closeAsks(page)).toBe(false);
    await page.context().close();

    const second = await workspace.open();
    await second.page.getByRole('region', { name: 'Table' }).click({ position: { x: 5, y: 5 } });
    await second.page.keyboard.press('Control+d');
    await second.page.getByRole('region', { name: 'Table' }).getByText('65 frames').waitFor();
    expect(await closeAsks(second.page)).toBe(true);
    expect(second.page.isClosed()).toBe(false);
    expect(await second.page.getByRole('region', { name: 'Table' }).getByText('65 frames').count()).toBe(1);
    expect([...errors, ...second.errors]).toEqual([]);
  });

  it('in the desktop program tells the host of each change and leaves the question to it', async () => {
    const { page, errors } = await workspace.open({ init: [fakeDesktopScript()] });
    const reports = () => page.evaluate(() => window.__host.calls.filter(([cmd]) => cmd === 'unsaved_work').map(([, args]) => args));
    await poll(reports).toEqual([{ count: 0, name: '' }]);
    await page.getByRole('region', { name: 'Table' }).click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+d');
    await page.getByRole('region', { name: 'Table' }).getByText('65 frames').waitFor();
    await poll(reports).toEqual([
      { count: 0, name: '' },
      { count: 1, name: 'Untitled' },
    ]);
    // No second question from the page itself.
    expect(await closeAsks(page)).toBe(false);
    expect(errors).toEqual([]);
  });

  it('in the desktop program reports a pencil stroke unsaved while its button is still held', async () => {
    const { page, errors } = await workspace.open({ init: [fakeDesktopScript()] });
    const reports = () => page.evaluate(() => window.__host.calls.filter(([cmd]) => cmd === 'unsaved_work').map(([, args]) => args));
    await poll(reports).toEqual([{ count: 0, name: '' }]);
    const box = (await page.getByRole('img', { name: 'Frame editor' }).boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.7, { steps: 5 });
    const held = [
      { count: 0, name: '' },
      { count: 1, name: 'Untitled' },
    ];
    await poll(reports).toEqual(held);
    // The release makes the step and the table dirty: still unsaved, so nothing new to tell.
    await page.mouse.up();
    await poll(() => page.getByRole('button', { name: 'Undo', exact: true }).isEnabled()).toBe(true);
    expect(await reports()).toEqual(held);
    expect(errors).toEqual([]);
  });
});
