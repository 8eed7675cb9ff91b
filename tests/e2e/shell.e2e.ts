// The shell primitives, themes and UI scale in the built page, driven as a person would.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, newContext, poll, serveDist } from './harness';

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let context: BrowserContext | undefined;

// Screenshots of every theme, to look at; outside the shared build folders.
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

beforeAll(async () => {
  site = await serveDist();
  browser = await launchBrowser();
});

afterEach(async () => {
  await context?.close();
  context = undefined;
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

interface Setup {
  stored?: Record<string, string>;
  colorScheme?: 'light' | 'dark';
  userAgent?: string;
  init?: () => void;
  /** Refuses the page's script files, leaving only what the HTML itself carries. */
  withoutModules?: boolean;
  viewport?: { width: number; height: number };
  deviceScaleFactor?: number;
}

async function open(path: string, setup: Setup = {}): Promise<Page> {
  context = await newContext(browser, {
    viewport: setup.viewport ?? { width: 1000, height: 700 },
    colorScheme: setup.colorScheme ?? 'dark',
    userAgent: setup.userAgent,
    deviceScaleFactor: setup.deviceScaleFactor,
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  (page as Page & { errors: string[] }).errors = errors;
  await page.addInitScript((stored: Record<string, string>) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  }, setup.stored ?? {});
  if (setup.init) await page.addInitScript(setup.init);
  if (setup.withoutModules) await page.route(/\.m?js$/, (route) => route.abort());
  await page.goto(site.url + path);
  return page;
}

const primitives = 'tests/pages/primitives.html';

async function openPrimitives(setup: Setup = {}): Promise<Page> {
  const page = await open(primitives, setup);
  await page.getByTestId('theme-state').waitFor();
  return page;
}

const rootStyle = (page: Page, prop: string) =>
  page.evaluate((p) => getComputedStyle(document.documentElement).getPropertyValue(p).trim(), prop);

describe('first paint', () => {
  // The first animation frame runs before the first paint, so what it sees is what is painted first.
  function recordFirstFrame(): void {
    requestAnimationFrame(() => {
      const root = document.documentElement;
      (window as unknown as { firstFrame: unknown }).firstFrame = {
        theme: root.getAttribute('data-theme'),
        bg: getComputedStyle(root).backgroundColor,
      };
    });
  }

  it.each([
    ['paper', 'paper', undefined, 'paper', 'rgb(244, 239, 230)'],
    ['system, with the system light', 'system', 'light', 'daylight', 'rgb(243, 244, 246)'],
    ['system, with the system dark', 'system', 'dark', 'midnight', 'rgb(14, 16, 19)'],
    ['an unknown id, written as it is, showing midnight', 'solarized', undefined, 'solarized', 'rgb(14, 16, 19)'],
  ] as const)('stored %s', async (_name, choice, scheme, theme, bg) => {
    // Without the page's modules: the theme must be in place before any of them could run.
    const page = await open('', {
      stored: { 'lumatrope.theme': choice },
      colorScheme: scheme,
      init: recordFirstFrame,
      withoutModules: true,
    });
    await page.waitForFunction(() => 'firstFrame' in window);
    expect(await page.evaluate(() => (window as unknown as { firstFrame: unknown }).firstFrame)).toEqual({ theme, bg });
  });

  it.each<[string, (() => void) | undefined]>([
    ['nothing stored', undefined],
    [
      'storage blocked',
      () => {
        Object.defineProperty(window, 'localStorage', {
          get() {
            throw new DOMException('blocked', 'SecurityError');
          },
        });
      },
    ],
  ])('with %s shows midnight', async (_name, init) => {
    const page = await open('', { init, withoutModules: true });
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(init ? null : 'midnight');
    expect(await rootStyle(page, 'background-color')).toBe('rgb(14, 16, 19)');
  });
});

describe('themes', () => {
  it('follows the system while "system" is chosen, without a reload', async () => {
    const page = await openPrimitives({ stored: { 'lumatrope.theme': 'system' }, colorScheme: 'light' });
    expect(await page.getByTestId('theme-state').textContent()).toBe('system → daylight');
    expect(await rootStyle(page, 'color-scheme')).toBe('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'midnight');
    expect(await rootStyle(page, '--bg')).toBe('#0e1013');
  });

  it('keeps an unknown stored id as the choice until the user picks another, then stores the pick', async () => {
    const page = await openPrimitives({ stored: { 'lumatrope.theme': 'solarized' } });
    expect(await page.getByTestId('theme-state').textContent()).toBe('solarized → midnight');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('midnight');
    await page.getByTestId('theme-paper').click();
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.theme'))).toBe('paper');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('paper');
    expect(await rootStyle(page, 'color-scheme')).toBe('light');
    // A reload starts in the stored pick.
    await page.reload();
    await page.getByTestId('theme-state').waitFor();
    expect(await page.getByTestId('theme-state').textContent()).toBe('paper → paper');
  });

  it('redraws canvases in the new theme’s colours', async () => {
    const page = await openPrimitives();
    const wave = page.getByTestId('wave');
    expect(await wave.getAttribute('data-stroke')).toBe('#5ef0c0');
    await page.getByTestId('theme-amber').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="wave"]')?.getAttribute('data-stroke') === '#ffb000');
  });

  it('shows every primitive in every theme (screenshots to look at)', async () => {
    mkdirSync(shots, { recursive: true });
    const page = await openPrimitives();
    for (const id of ['midnight', 'graphite', 'violet', 'amber', 'daylight', 'paper']) {
      await page.getByTestId(`theme-${id}`).click();
      await page.getByTestId('menu-target').click({ button: 'right', position: { x: 20, y: 10 } });
      if (id === 'midnight') {
        // Left running, so the indicator shows in every screenshot.
        await page.evaluate(() => {
          const p = (window as unknown as { __primitives: { runBusy: (l: string, f: () => Promise<void>) => Promise<void> } })
            .__primitives;
          void p.runBusy('Resampling…', () => new Promise(() => {}));
        });
      }
      await page.getByRole('status').waitFor();
      await page.screenshot({ path: join(shots, `primitives-${id}.png`) });
      await page.keyboard.press('Escape');
      await page.getByTestId('open-dialog').click();
      await page.screenshot({ path: join(shots, `dialog-${id}.png`) });
      await page.keyboard.press('Escape');
      expect(await rootStyle(page, '--bg')).toMatch(/^#[0-9a-f]{6}$/);
    }
    expect((page as Page & { errors: string[] }).errors).toEqual([]);
  });
});

const menu = (page: Page) => page.getByRole('menu');
const focusedLabel = (page: Page) =>
  page.evaluate(() => (document.activeElement as HTMLElement | null)?.querySelector('.label')?.textContent ?? null);

describe('context menu', () => {
  it('opens with its top-left corner at the pointer where it fits', async () => {
    const page = await openPrimitives();
    const b = (await page.getByTestId('menu-target').boundingBox())!;
    // Mouse events carry whole pixels.
    const box = { x: Math.round(b.x), y: Math.round(b.y) };
    await page.mouse.click(box.x + 30, box.y + 12, { button: 'right' });
    const m = (await menu(page).boundingBox())!;
    expect([m.x, m.y]).toEqual([box.x + 30, box.y + 12]);
  });

  it('at the window’s bottom-right corner opens up and to the left, 6 px inside both edges', async () => {
    const page = await openPrimitives({ viewport: { width: 900, height: 600 } });
    await page.evaluate(() => {
      const t = document.querySelector<HTMLElement>('[data-testid="menu-target"]')!;
      Object.assign(t.style, { position: 'fixed', inset: '0', zIndex: '50' });
      document.getElementById('app')!.append(t);
    });
    // A few pixels in: the very corner pixel belongs to the scrolling area's scroll bar corner.
    await page.mouse.click(896, 596, { button: 'right' });
    const m = (await menu(page).boundingBox())!;
    expect(m.x + m.width).toBeCloseTo(900 - 6, 0);
    expect(m.y + m.height).toBeCloseTo(600 - 6, 0);
    expect(m.width).toBeGreaterThanOrEqual(200);
  });

  it('under a UI scale of 1.5 in a plain browser still opens at the pointer and 6 px inside the edges', async () => {
    // The root's zoom scales the menu's own pixels but not the pointer's.
    const page = await openPrimitives({ stored: { 'lumatrope.uiScale': '1.5' }, viewport: { width: 900, height: 600 } });
    expect(await rootZoom(page)).toBe('1.5');
    await page.evaluate(() => {
      const t = document.querySelector<HTMLElement>('[data-testid="menu-target"]')!;
      Object.assign(t.style, { position: 'fixed', inset: '0', zIndex: '50' });
      document.getElementById('app')!.append(t);
    });
    await page.mouse.click(300, 200, { button: 'right' });
    let m = (await menu(page).boundingBox())!;
    expect(m.x).toBeCloseTo(300, 0);
    expect(m.y).toBeCloseTo(200, 0);
    await page.mouse.click(896, 596, { button: 'right' });
    m = (await menu(page).boundingBox())!;
    expect(m.x + m.width).toBeCloseTo(900 - 6, 0);
    expect(m.y + m.height).toBeCloseTo(600 - 6, 0);
  });

  it.each(['1', '1.5'])(
    'at UI scale %s a menu taller than the window stays 6 px inside it and scrolls to every item',
    async (stored) => {
      const height = 100;
      const page = await openPrimitives({ stored: { 'lumatrope.uiScale': stored }, viewport: { width: 600, height } });
      await page.evaluate(() => {
        const t = document.querySelector<HTMLElement>('[data-testid="menu-target"]')!;
        Object.assign(t.style, { position: 'fixed', inset: '0', zIndex: '50' });
        document.getElementById('app')!.append(t);
      });
      await page.mouse.click(300, 60, { button: 'right' });
      const m = (await menu(page).boundingBox())!;
      expect(m.y).toBeCloseTo(6, 0);
      expect(m.y + m.height).toBeCloseTo(height - 6, 0);
      expect(await menu(page).evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
      // The last item is reached by the keyboard and scrolled into the menu's view.
      await page.keyboard.press('ArrowUp');
      expect(await focusedLabel(page)).toBe('Delete');
      const item = (await page.getByRole('menuitem', { name: 'Delete' }).boundingBox())!;
      expect(item.y + item.height).toBeLessThanOrEqual(m.y + m.height + 1);
    },
  );

  it('focuses the first enabled item and cycles with the arrows, wrapping at both ends', async () => {
    const page = await openPrimitives();
    await page.getByTestId('menu-target').click({ button: 'right' });
    expect(await focusedLabel(page)).toBe('Copy');
    const seen: (string | null)[] = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp']) {
      await page.keyboard.press(key);
      seen.push(await focusedLabel(page));
    }
    expect(seen).toEqual(['Duplicate', 'Delete', 'Copy', 'Delete', 'Duplicate']);
    await page.keyboard.press('Enter');
    expect(await page.getByTestId('actions').textContent()).toBe('duplicate');
    expect(await menu(page).count()).toBe(0);
  });

  it('with no enabled item focuses nothing, and the arrows do nothing', async () => {
    const page = await openPrimitives();
    await page.getByTestId('menu-inert').click({ button: 'right' });
    await menu(page).waitFor();
    const active = () => page.evaluate(() => document.activeElement?.tagName);
    const before = await active();
    await page.keyboard.press('ArrowDown');
    expect(await active()).toBe(before);
    expect(await page.getByRole('menuitem').isDisabled()).toBe(true);
  });

  it('runs a clicked item after closing, and a disabled item can’t be clicked', async () => {
    const page = await openPrimitives();
    await page.getByTestId('menu-target').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Paste' }).click({ force: true });
    expect(await menu(page).count()).toBe(1);
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    expect(await menu(page).count()).toBe(0);
    expect(await page.getByTestId('actions').textContent()).toBe('delete');
  });

  it.each<[string, (page: Page) => Promise<void>]>([
    ['Escape', (page) => page.keyboard.press('Escape')],
    ['a press outside', (page) => page.mouse.click(5, 690)],
    ['the window losing focus', (page) => page.evaluate(() => void window.dispatchEvent(new Event('blur')))],
    ['a window resize', (page) => page.setViewportSize({ width: 800, height: 600 })],
  ])('closes on %s', async (_name, act) => {
    const page = await openPrimitives();
    await page.getByTestId('menu-target').click({ button: 'right' });
    await menu(page).waitFor();
    await act(page);
    await menu(page).waitFor({ state: 'detached' });
    expect(await page.getByTestId('actions').textContent()).toBe('');
  });

  it('a right press elsewhere closes the menu and opens the new one at the new position', async () => {
    const page = await openPrimitives();
    await page.getByTestId('menu-target').click({ button: 'right' });
    const box = (await page.getByTestId('menu-inert').boundingBox())!;
    // Mouse events carry whole pixels.
    const inert = { x: Math.round(box.x), y: Math.round(box.y) };
    await page.mouse.click(inert.x + 10, inert.y + 10, { button: 'right' });
    expect(await page.getByRole('menuitem').count()).toBe(1);
    const m = (await menu(page).boundingBox())!;
    expect([m.x, m.y]).toEqual([inert.x + 10, inert.y + 10]);
  });
});

describe('modal', () => {
  it('closes once on Escape wherever the focus is, and not on a backdrop press', async () => {
    const page = await openPrimitives();
    await page.getByTestId('open-dialog').click();
    const dialog = page.getByRole('dialog', { name: 'Dialog title' });
    await dialog.waitFor();
    expect(await dialog.getByRole('button', { name: 'Close' }).getAttribute('title')).toBe('Close (Esc)');
    await page.mouse.click(4, 4);
    expect(await dialog.count()).toBe(1);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.getByTestId('close-count').textContent()).toBe('1');
  });

  it('Escape closes a context menu open over it first, and the dialog only on the next press', async () => {
    const page = await openPrimitives();
    await page.getByTestId('open-dialog').click();
    await page.getByTestId('dialog-menu-target').click({ button: 'right' });
    await menu(page).waitFor();
    await page.keyboard.press('Escape');
    expect(await menu(page).count()).toBe(0);
    expect(await page.getByRole('dialog').count()).toBe(1);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.getByTestId('close-count').textContent()).toBe('1');
  });

  it.each([
    ['1', 1],
    ['1.5', 1.5],
  ])('at UI scale %s a dialog taller and wider than the window stays 16 px inside it and scrolls its body', async (stored, scale) => {
    const page = await openPrimitives({ stored: { 'lumatrope.uiScale': stored }, viewport: { width: 500, height: 400 } });
    await page.getByTestId('open-dialog').click();
    const dialog = page.getByRole('dialog');
    const opened = (await dialog.boundingBox())!.y;
    await dialog.locator('.body').evaluate((body) => {
      const tall = document.createElement('div');
      tall.style.height = '2000px';
      body.append(tall);
    });
    let box = (await dialog.boundingBox())!;
    const inset = 16 * scale;
    // Content that grows after the opening extends the dialog downwards from where it opened, so nothing under the
    // pointer moves; a resize of the window centres it again.
    expect(box.y).toBeCloseTo(opened, 0);
    expect(box.y + box.height).toBeCloseTo(400 - inset, 0);
    await page.setViewportSize({ width: 500, height: 420 });
    await poll(async () => Math.round((await dialog.boundingBox())!.y)).toBe(Math.round(inset));
    await page.setViewportSize({ width: 500, height: 400 });
    await poll(async () => Math.round((await dialog.boundingBox())!.y + (await dialog.boundingBox())!.height)).toBe(
      Math.round(400 - inset),
    );
    box = (await dialog.boundingBox())!;
    expect(box.y).toBeCloseTo(inset, 0);
    expect(box.x).toBeCloseTo(inset, 0);
    expect(box.x + box.width).toBeCloseTo(500 - inset, 0);
    expect(await dialog.locator('.body').evaluate((b) => b.scrollHeight > b.clientHeight)).toBe(true);
    await expect(dialog.getByRole('button', { name: 'Apply' }).isVisible()).resolves.toBe(true);
  });

  it('the close button calls onclose', async () => {
    const page = await openPrimitives();
    await page.getByTestId('open-dialog').click();
    await page.getByRole('button', { name: 'Close' }).click();
    expect(await page.getByTestId('close-count').textContent()).toBe('1');
  });
});

describe('popover and window focus', () => {
  async function withPopover(): Promise<Page> {
    const page = await openPrimitives();
    // Timers only move when the test moves them, so the 400 ms grace is exact however slow the machine.
    await page.clock.install({ time: 0 });
    // Well ahead of the install: the clock runs meanwhile, and a stop already past is refused.
    await page.clock.pauseAt(60_000);
    await page.getByTestId('popover-button').click();
    await page.getByTestId('popover').waitFor();
    await page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      window.dispatchEvent(new Event('focus'));
    });
    return page;
  }

  const isOpen = (page: Page) => page.getByTestId('popover').count();

  it('a click that brings the window back leaves it open; the next click outside closes it', async () => {
    const page = await withPopover();
    await page.mouse.click(500, 650);
    expect(await isOpen(page)).toBe(1);
    await page.clock.runFor(1);
    await page.mouse.click(500, 650);
    expect(await isOpen(page)).toBe(0);
  });

  it('a click outside within 400 ms of refocusing leaves it open, after 400 ms it closes it', async () => {
    const page = await withPopover();
    await page.clock.runFor(399);
    expect(
      await page.evaluate(() =>
        (window as unknown as { __primitives: { focusJustReturned(): boolean } }).__primitives.focusJustReturned(),
      ),
    ).toBe(true);
    await page.clock.runFor(1);
    await page.mouse.click(500, 650);
    expect(await isOpen(page)).toBe(0);
  });

  it('Escape closes the popover before the dialog beneath would be asked', async () => {
    const page = await openPrimitives();
    await page.getByTestId('popover-button').click();
    await page.keyboard.press('Escape');
    expect(await isOpen(page)).toBe(0);
  });
});

describe('splitter', () => {
  it('reports offsets from the press point, ends once, and resets on double-click', async () => {
    const page = await openPrimitives();
    const handle = page.getByRole('separator', { name: 'Library width' });
    expect(await handle.getAttribute('aria-orientation')).toBe('vertical');
    expect(await handle.getAttribute('title')).toBe('Library width · drag to resize, double-click to reset');
    const b = (await handle.boundingBox())!;
    const x = b.x + b.width / 2;
    const y = b.y + b.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 40, y + 7);
    await page.mouse.move(x + 30, y - 3);
    await page.mouse.up();
    expect(await page.getByTestId('drags').textContent()).toBe('40,30');
    expect(await page.getByTestId('pane').textContent()).toBe('230 px');
    await handle.dblclick();
    expect(await page.getByTestId('pane').textContent()).toBe('200 px');
    expect(await page.getByTestId('splitter-events').textContent()).toMatch(/^start,end,.*reset$/);
  });

  it.each([
    ['right', 'right'],
    ['middle', 'middle'],
  ] as const)('does not drag with the %s button', async (_name, button) => {
    const page = await openPrimitives();
    const b = (await page.getByRole('separator', { name: 'Library width' }).boundingBox())!;
    const x = b.x + b.width / 2;
    const y = b.y + b.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down({ button });
    await page.mouse.move(x + 40, y);
    await page.mouse.up({ button });
    expect(await page.getByTestId('drags').textContent()).toBe('');
    expect(await page.getByTestId('splitter-events').textContent()).toBe('');
    expect(await page.getByTestId('pane').textContent()).toBe('200 px');
  });
});

describe('splitter under a UI scale', () => {
  it('at 1.5 in a plain browser keeps the pane’s edge under the pointer', async () => {
    const page = await openPrimitives({ stored: { 'lumatrope.uiScale': '1.5' }, viewport: { width: 1000, height: 900 } });
    expect(await rootZoom(page)).toBe('1.5');
    const pane = page.getByTestId('pane');
    const width = async () => (await pane.boundingBox())!.width;
    const before = await width();
    const b = (await page.getByRole('separator', { name: 'Library width' }).boundingBox())!;
    const x = b.x + b.width / 2;
    const y = b.y + b.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 40, y);
    expect((await width()) - before).toBeCloseTo(40, 0);
    await page.mouse.move(x + 30, y);
    expect((await width()) - before).toBeCloseTo(30, 0);
    await page.mouse.up();
  });
});

describe('busy indicator', () => {
  it('shows the newest running label and goes away when the last task ends', async () => {
    const page = await openPrimitives();
    await page.evaluate(() => {
      const w = window as unknown as {
        __primitives: { runBusy: (l: string, f: () => Promise<void>) => Promise<void> };
        finish: Record<string, () => void>;
      };
      w.finish = {};
      for (const label of ['Resizing…', 'Morphing…']) {
        void w.__primitives.runBusy(label, () => new Promise<void>((ok) => (w.finish[label] = ok)));
      }
    });
    const status = page.getByRole('status');
    expect((await status.textContent())?.trim()).toBe('Morphing…');
    expect(await status.getAttribute('aria-live')).toBe('polite');
    await page.waitForFunction(() => 'Morphing…' in (window as unknown as { finish: object }).finish);
    await page.evaluate(() => (window as unknown as { finish: Record<string, () => void> }).finish['Morphing…']());
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent?.trim() === 'Resizing…');
    await page.waitForFunction(() => 'Resizing…' in (window as unknown as { finish: object }).finish);
    await page.evaluate(() => (window as unknown as { finish: Record<string, () => void> }).finish['Resizing…']());
    await status.waitFor({ state: 'detached' });
  });
});

describe('fitText', () => {
  it.each([
    [200, false],
    [201, false],
    [202, true],
  ])('content %d px wide in a 200 px header: tight %s', async (width, tight) => {
    const page = await openPrimitives();
    // A new child is a change the header watches for; its own width stays 200 px.
    await page.evaluate((w) => {
      const header = document.querySelector('[data-testid="fit-header"]')!;
      const child = document.createElement('span');
      // An empty box adds no scrollable overflow, so it gets a height too.
      Object.assign(child.style, { display: 'block', flex: 'none', width: `${w}px`, height: '12px' });
      header.replaceChildren(child);
    }, width);
    // Two frames: one for the mutation notice, one for the check it schedules.
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    const cls = await page.getByTestId('fit-header').getAttribute('class');
    expect(cls?.split(' ').includes('tight')).toBe(tight);
  });
});

interface Recorded {
  calls: [string, unknown][];
  posted: unknown[];
  listeners: Record<string, (e: { payload: unknown }) => void>;
}

// A stand-in for the desktop host's injected bridge that records every call; zoom fails when asked to.
function fakeNativeHost(): void {
  const rec: Recorded = { calls: [], posted: [], listeners: {} };
  Object.assign(window, {
    rec,
    __LUMATROPE_HOST__: {
      invoke(cmd: string, args: unknown) {
        rec.calls.push([cmd, args]);
        if (cmd === 'plugin:window|is_focused') return Promise.resolve(false);
        if (cmd === 'plugin:webview|set_webview_zoom' && localStorage.getItem('refuse-zoom')) {
          return Promise.reject('zoom refused');
        }
        return Promise.resolve(null);
      },
      listen(event: string, handler: (e: { payload: unknown }) => void) {
        rec.listeners[event] = handler;
        return Promise.resolve(() => {});
      },
    },
  });
}

// A stand-in for an audio-plugin host: the flag and the channel's ipc.
function fakePluginHost(): void {
  const rec: Recorded = { calls: [], posted: [], listeners: {} };
  Object.assign(window, {
    rec,
    __LUMATROPE_PLUGIN__: true,
    ipc: { postMessage: (text: string) => rec.posted.push(JSON.parse(text)) },
  });
}

const recorded = (page: Page) =>
  page.evaluate(() => ({
    ...(window as unknown as { rec: Recorded }).rec,
    listeners: Object.keys((window as unknown as { rec: Recorded }).rec.listeners),
  }));
const setScale = (page: Page, scale: number) =>
  page.evaluate((s) => (window as unknown as { __primitives: { setUiScale(s: number): void } }).__primitives.setUiScale(s), scale);
const rootZoom = (page: Page) => page.evaluate(() => document.documentElement.style.zoom);

describe('UI scale', () => {
  it.each([
    ['1.5', '1.5'],
    ['0.5', '0.5'],
    ['2', '2'],
    ['3', ''],
    ['0', ''],
    ['big', ''],
    ['0x2', ''],
    ['1e0', ''],
  ])('in a plain browser, stored %s is applied at start as zoom “%s”', async (stored, zoom) => {
    const page = await openPrimitives({ stored: { 'lumatrope.uiScale': stored } });
    expect(await rootZoom(page)).toBe(zoom);
  });

  it('in a plain browser sets the root’s zoom and stores the shortest text', async () => {
    const page = await openPrimitives();
    await setScale(page, 1.15);
    expect(await rootZoom(page)).toBe('1.15');
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.uiScale'))).toBe('1.15');
  });

  it('in the desktop shell zooms the web view through the host, at start and on a change', async () => {
    const page = await openPrimitives({ stored: { 'lumatrope.uiScale': '1.3' }, init: fakeNativeHost });
    await setScale(page, 0.85);
    await page.waitForFunction(() => (window as unknown as { rec: Recorded }).rec.calls.length >= 3);
    const zooms = (await recorded(page)).calls.filter(([cmd]) => cmd === 'plugin:webview|set_webview_zoom');
    expect(zooms).toEqual([
      ['plugin:webview|set_webview_zoom', { label: 'main', value: 1.3 }],
      ['plugin:webview|set_webview_zoom', { label: 'main', value: 0.85 }],
    ]);
    expect(await rootZoom(page)).toBe('');
  });

  it('in the desktop shell a refused zoom warns and keeps the new scale', async () => {
    const page = await openPrimitives({ stored: { 'refuse-zoom': '1' }, init: fakeNativeHost });
    const warning = page.waitForEvent('console', (m) => m.type() === 'warning');
    await setScale(page, 1.5);
    expect((await warning).text()).toContain('Couldn’t scale the interface');
    expect(
      await page.evaluate(
        () => (window as unknown as { __primitives: { uiScaleState: { value: number } } }).__primitives.uiScaleState.value,
      ),
    ).toBe(1.5);
  });

  it('inside a plugin host asks the plugin host to zoom', async () => {
    const page = await openPrimitives({ init: fakePluginHost });
    await setScale(page, 1.3);
    expect((await recorded(page)).posted).toContainEqual({ type: 'zoom', scale: 1.3 });
    expect(await rootZoom(page)).toBe('');
  });

  it('inside a plugin host on a tablet rewrites the viewport and sends no zoom', async () => {
    const page = await openPrimitives({
      init: fakePluginHost,
      userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148',
      viewport: { width: 1024, height: 768 },
    });
    await setScale(page, 1.3);
    expect(await page.evaluate(() => document.querySelector('meta[name="viewport"]')?.getAttribute('content'))).toBe(
      'width=788, initial-scale=1.3, minimum-scale=1.3, maximum-scale=1.3, user-scalable=no, viewport-fit=cover',
    );
    expect((await recorded(page)).posted.filter((m) => (m as { type: string }).type === 'zoom')).toEqual([]);
    await setScale(page, 1);
    expect(await page.evaluate(() => document.querySelector('meta[name="viewport"]')?.getAttribute('content'))).toBe(
      'width=device-width, initial-scale=1.0, viewport-fit=cover',
    );
  });
});

describe('canvases under a UI scale', () => {
  interface CanvasReport {
    layout: [number, number];
    drawn: [number, number];
    backing: [number, number];
    screen: [number, number];
    transform: [number, number];
    ratio: number;
  }

  // What the wave view's own redraw left: its backing store and transform, beside the canvas's layout and screen size.
  const report = (page: Page) =>
    page.getByTestId('wave').evaluate((canvas: HTMLCanvasElement): CanvasReport => {
      const { setupCanvas } = (
        window as unknown as { __primitives: { setupCanvas: (c: HTMLCanvasElement) => { w: number; h: number } } }
      ).__primitives;
      const m = canvas.getContext('2d')!.getTransform();
      const box = canvas.getBoundingClientRect();
      const { w, h } = setupCanvas(canvas);
      return {
        layout: [canvas.clientWidth, canvas.clientHeight],
        drawn: [w, h],
        backing: [canvas.width, canvas.height],
        screen: [box.width, box.height],
        transform: [m.a, m.d],
        ratio: devicePixelRatio,
      };
    });

  it.each([
    { stored: '1', scale: 1, ratio: 1 },
    { stored: '1.5', scale: 1.5, ratio: 1 },
    { stored: '1.5', scale: 1.5, ratio: 2 },
    { stored: '0.75', scale: 0.75, ratio: 2 },
  ])(
    'at UI scale $stored and a pixel ratio of $ratio draws in the layout size onto a backing store of the zoomed size',
    async ({ stored, scale, ratio }) => {
      const page = await openPrimitives({ stored: { 'lumatrope.uiScale': stored }, deviceScaleFactor: ratio });
      await page.waitForFunction(() => Number(document.querySelector('[data-testid="wave"]')?.getAttribute('data-redraws')) > 0);
      const r = await report(page);
      expect(r.ratio).toBe(ratio);
      expect(r.drawn[0]).toBeCloseTo(r.layout[0], 0);
      expect(r.drawn[1]).toBeCloseTo(r.layout[1], 0);
      expect(r.screen[0]).toBeCloseTo(r.drawn[0] * scale, 3);
      expect(r.screen[1]).toBeCloseTo(r.drawn[1] * scale, 3);
      expect(r.backing).toEqual([Math.round(r.screen[0] * ratio), Math.round(r.screen[1] * ratio)]);
      expect(r.transform[0]).toBeCloseTo(scale * ratio, 6);
      expect(r.transform[1]).toBeCloseTo(scale * ratio, 6);
    },
  );

  it('at UI scale 1.5 maps a pointer to the layout point drawn under it', async () => {
    const page = await openPrimitives({ stored: { 'lumatrope.uiScale': '1.5' } });
    const wave = page.getByTestId('wave');
    await wave.evaluate((canvas: HTMLCanvasElement) => {
      const { canvasPoint } = (
        window as unknown as { __primitives: { canvasPoint: (c: HTMLCanvasElement, e: PointerEvent) => { x: number; y: number } } }
      ).__primitives;
      canvas.addEventListener('pointermove', (e) => (canvas.dataset.point = JSON.stringify(canvasPoint(canvas, e))));
    });
    await wave.scrollIntoViewIfNeeded();
    const box = (await wave.boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.25, box.y + box.height * 0.5);
    const point = JSON.parse((await wave.getAttribute('data-point'))!) as { x: number; y: number };
    const [w, h] = await wave.evaluate((c: HTMLCanvasElement) => [c.clientWidth, c.clientHeight]);
    // Mouse events carry whole viewport pixels: within one of them, two thirds of a layout pixel.
    expect(Math.abs(point.x - w * 0.25)).toBeLessThan(1);
    expect(Math.abs(point.y - h * 0.5)).toBeLessThan(1);
  });
});

describe('window focus in the desktop shell', () => {
  it('starts from the host’s answer and follows its focus events', async () => {
    const page = await openPrimitives({ init: fakeNativeHost });
    await page.waitForFunction(() => Object.keys((window as unknown as { rec: Recorded }).rec.listeners).length === 2);
    const rec = await recorded(page);
    expect(rec.calls[0]).toEqual(['plugin:window|is_focused', { label: 'main' }]);
    const justReturned = () =>
      page.evaluate(() => (window as unknown as { __primitives: { focusJustReturned(): boolean } }).__primitives.focusJustReturned());
    // The host said the window is unfocused.
    expect(await justReturned()).toBe(true);
    await page.clock.install({ time: 0 });
    // Well ahead of the install: the clock runs meanwhile, and a stop already past is refused.
    await page.clock.pauseAt(60_000);
    await page.evaluate(() => (window as unknown as { rec: Recorded }).rec.listeners['focus-gained']({ payload: null }));
    await page.clock.runFor(400);
    expect(await justReturned()).toBe(false);
    await page.evaluate(() => (window as unknown as { rec: Recorded }).rec.listeners['focus-lost']({ payload: null }));
    expect(await justReturned()).toBe(true);
  });

  it('closes an open context menu when the host reports that the window lost focus', async () => {
    const page = await openPrimitives({ init: fakeNativeHost });
    await page.waitForFunction(() => Object.keys((window as unknown as { rec: Recorded }).rec.listeners).length === 2);
    await page.getByTestId('menu-target').click({ button: 'right' });
    await menu(page).waitFor();
    await page.evaluate(() => (window as unknown as { rec: Recorded }).rec.listeners['focus-lost']({ payload: null }));
    await menu(page).waitFor({ state: 'detached' });
    expect(await page.getByTestId('actions').textContent()).toBe('');
  });
});
