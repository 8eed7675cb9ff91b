// The update banner in the workspace: when it asks the desktop host, what it shows of the answer, and the
// install with its failure, driven on a clock the test moves.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, poll, useBrowserSite } from './harness';

declare global {
  interface Window {
    __updates: { calls: { cmd: string; at: number }[]; check: unknown; install: 'fail' | 'hang'; asked: unknown[]; pressed: string };
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

interface Setup {
  mode?: 'native' | 'browser' | 'plugin';
  check?: unknown;
  install?: 'fail' | 'hang';
  viewport?: { width: number; height: number };
}

// A desktop bridge that answers the update commands as the test sets them, the message dialog with `pressed`,
// and every other command with null.
function bridge(check: unknown, install: 'fail' | 'hang'): string {
  return `window.__updates = { calls: [], check: ${JSON.stringify(check)}, install: ${JSON.stringify(install)}, asked: [], pressed: 'Cancel' };
    window.__LUMATROPE_HOST__ = {
      invoke: async (cmd, args) => {
        if (cmd === 'update_check' || cmd === 'update_install') window.__updates.calls.push({ cmd, at: Date.now() });
        if (cmd === 'plugin:dialog|message') {
          window.__updates.asked.push(args);
          return window.__updates.pressed;
        }
        if (cmd === 'update_check') return window.__updates.check;
        if (cmd === 'update_install') {
          if (window.__updates.install === 'fail') throw 'Download request failed with status: 404 Not Found';
          return new Promise(() => {});
        }
        return null;
      },
      listen: async () => () => {},
    };`;
}

// The page's clock is stopped well ahead of its install: it runs meanwhile, and on a busy machine a stop 1 s on could
// already lie in the past, which the clock refuses.
const stoppedAt = 60_000;

// Opens the workspace with the page's clock stopped, so the banner's 5 s start when it mounts there.
async function open(setup: Setup = {}): Promise<{ page: Page; errors: string[] }> {
  context = await newContext(env.browser, { viewport: setup.viewport ?? { width: 1280, height: 820 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const mode = setup.mode ?? 'native';
  if (mode === 'native') await page.addInitScript(bridge(setup.check ?? null, setup.install ?? 'hang'));
  if (mode === 'plugin') {
    await page.addInitScript(`window.__LUMATROPE_PLUGIN__ = true; window.ipc = { postMessage: () => {} };`);
  }
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(stoppedAt);
  await page.goto(env.url);
  await page.locator('.centre').getByText('64 frames').waitFor();
  return { page, errors };
}

const offer = { version: '2.0.0', notes: 'Smoother morphs. <b>Not bold</b>' };
const banner = (page: Page) => page.getByRole('status', { name: /is available$/ });
const calls = (page: Page) => page.evaluate(() => window.__updates.calls);

describe('asking for an update', () => {
  it('checks once, 5 s after the workspace mounted, and only then offers the update', async () => {
    const { page, errors } = await open({ check: offer });
    await page.clock.runFor(4999);
    expect(await calls(page)).toEqual([]);
    expect(await banner(page).count()).toBe(0);
    await page.clock.runFor(1);
    await banner(page).waitFor();
    expect(await calls(page)).toEqual([{ cmd: 'update_check', at: stoppedAt + 5000 }]);
    await page.clock.runFor(60_000);
    expect((await calls(page)).length).toBe(1);
    expect(errors).toEqual([]);
  });

  it.each<[string, Setup]>([
    ['the host knows no update', { check: null }],
    ['a plain browser', { mode: 'browser' }],
    ['a plugin host, whose check fails', { mode: 'plugin' }],
  ])('shows nothing when %s', async (_, setup) => {
    const { page, errors } = await open(setup);
    await page.clock.runFor(30_000);
    expect(await page.getByText('is available').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Update and restart' }).count()).toBe(0);
    if (setup.mode === undefined) expect(await calls(page)).toEqual([{ cmd: 'update_check', at: stoppedAt + 5000 }]);
    expect(errors).toEqual([]);
  });
});

describe('the offer', () => {
  async function offered(setup: Setup = {}) {
    const opened = await open({ check: offer, ...setup });
    await opened.page.clock.runFor(5000);
    await banner(opened.page).waitFor();
    return opened;
  }

  it('shows the version, the notes as plain text and both buttons, at the top centre', async () => {
    const { page } = await offered({ viewport: { width: 400, height: 700 } });
    const status = banner(page);
    expect(await status.getByText('Lumatrope 2.0.0 is available').count()).toBe(1);
    expect(await status.getByText('Smoother morphs. <b>Not bold</b>').count()).toBe(1);
    expect(await status.locator('b b, p b').count()).toBe(0);
    const box = (await status.boundingBox())!;
    expect(box.y).toBe(12);
    expect(box.width).toBeLessThanOrEqual(400 - 32);
    expect(box.x + box.width / 2).toBeCloseTo(200, 0);
    const order = await status.locator('b, p, button').allTextContents();
    expect(order.map((t) => t.trim())).toEqual([
      'Lumatrope 2.0.0 is available',
      'Smoother morphs. <b>Not bold</b>',
      'Later',
      'Update and restart',
    ]);
  });

  it('is never wider than 620 px', async () => {
    const { page } = await offered({ check: { version: '2.0.0', notes: 'word '.repeat(400) } });
    expect((await banner(page).boundingBox())!.width).toBeLessThanOrEqual(620);
  });

  it.each([
    ['null notes', null],
    ['empty notes', ''],
  ])('with %s shows the headline and the buttons only', async (_, notes) => {
    const { page } = await offered({ check: { version: '2.0.0', notes } });
    expect(await banner(page).locator('p').count()).toBe(0);
    expect(await banner(page).getByRole('button').count()).toBe(2);
  });

  it('"Later" hides it for the rest of the run', async () => {
    const { page } = await offered();
    await page.getByRole('button', { name: 'Later' }).click();
    await page.clock.runFor(60_000);
    expect(await page.getByText('is available').count()).toBe(0);
    expect((await calls(page)).map((c) => c.cmd)).toEqual(['update_check']);
  });

  it('asks before an update throws unsaved tables away, and Cancel leaves the banner as it was', async () => {
    const { page, errors } = await offered();
    // A duplicated frame makes the start table one worth keeping.
    await page.keyboard.press('Control+d');
    await page.locator('.centre').getByText('65 frames').waitFor();
    const install = page.getByRole('button', { name: 'Update and restart' });
    await install.click();
    await poll(() => page.evaluate(() => window.__updates.asked)).toEqual([
      {
        message: 'Update and discard unsaved changes to “Untitled”?',
        title: 'Lumatrope',
        kind: 'warning',
        okLabel: 'Update',
        cancelLabel: 'Cancel',
      },
    ]);
    await poll(() => install.isEnabled()).toBe(true);
    expect((await calls(page)).map((c) => c.cmd)).toEqual(['update_check']);
    expect(await banner(page).getByText('Smoother morphs.', { exact: false }).count()).toBe(1);

    await page.evaluate(() => (window.__updates.pressed = 'Update'));
    await install.click();
    await banner(page).getByRole('button', { name: 'Updating' }).waitFor();
    expect((await calls(page)).map((c) => c.cmd)).toEqual(['update_check', 'update_install']);
    expect(errors).toEqual([]);
  });

  it('while installing says "Updating" with both buttons disabled', async () => {
    const { page } = await offered();
    await page.getByRole('button', { name: 'Update and restart' }).click();
    const updating = banner(page).getByRole('button', { name: 'Updating' });
    await updating.waitFor();
    expect(await updating.isDisabled()).toBe(true);
    // Nothing unsaved: nothing to ask.
    expect(await page.evaluate(() => window.__updates.asked)).toEqual([]);
    expect(await page.getByRole('button', { name: 'Later' }).isDisabled()).toBe(true);
    expect(await banner(page).getByText('Smoother morphs.', { exact: false }).count()).toBe(1);
  });

  it('a failed install shows the failure line and frees the buttons; another try brings the notes back', async () => {
    const { page } = await offered({ install: 'fail' });
    await page.getByRole('button', { name: 'Update and restart' }).click();
    const failure = banner(page).getByText("The update didn't finish. You can download it from lumatrope.example.");
    await failure.waitFor();
    expect(await banner(page).getByText('Smoother morphs.', { exact: false }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Later' }).isEnabled()).toBe(true);
    const install = page.getByRole('button', { name: 'Update and restart' });
    expect(await install.isEnabled()).toBe(true);
    expect(await failure.evaluate((e) => getComputedStyle(e).color)).toBe(
      await page.evaluate(() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--danger)';
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return colour;
      }),
    );

    await page.evaluate(() => (window.__updates.install = 'hang'));
    await install.click();
    await banner(page).getByRole('button', { name: 'Updating' }).waitFor();
    expect(await failure.count()).toBe(0);
    expect(await banner(page).getByText('Smoother morphs.', { exact: false }).count()).toBe(1);
    expect((await calls(page)).map((c) => c.cmd)).toEqual(['update_check', 'update_install', 'update_install']);
  });

  it('"Later" after a failure hides it too', async () => {
    const { page } = await offered({ install: 'fail' });
    await page.getByRole('button', { name: 'Update and restart' }).click();
    await banner(page).getByText("The update didn't finish.", { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Later' }).click();
    expect(await page.getByText('is available').count()).toBe(0);
  });
});
