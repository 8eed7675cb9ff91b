// The frame menu through the real context menu, and the bounds and curve bars, in the built page.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, poll, useBrowserSite } from './harness';
import type { BoundsState } from '../../src/lib/document/bounds.svelte';
import type { CurveState } from '../../src/lib/document/curveTool.svelte';
import type { TableDocument } from '../../src/lib/document/tableDoc';

const site = useBrowserSite();
let context: BrowserContext | undefined;

// Screenshots of the bars in every theme, to look at; outside the shared build folders.
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

interface Handles {
  load(count: number, rows?: number, layers?: number, n?: number): void;
  tableDoc: TableDocument;
  bounds: BoundsState;
  curveTool: CurveState;
  waveClipboard: { frame: Float32Array | null };
  themeStore: { set(id: string): void };
  setUiScale(scale: number): void;
  undoDepth(): number;
}

type Tools = Page & { errors: string[] };

async function open(viewport = { width: 1000, height: 700 }, deviceScaleFactor = 1): Promise<Tools> {
  context = await newContext(site.browser, { viewport, deviceScaleFactor, colorScheme: 'dark' });
  const page = (await context.newPage()) as Tools;
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(site.url + 'tests/pages/frame-tools.html');
  await page.getByRole('button', { name: 'Frame 1', exact: true }).waitFor();
  return page;
}

/** Runs fn in the page with the test handles. */
function inPage<T, A = undefined>(page: Page, fn: (h: Handles, arg: A) => T, arg?: A): Promise<T> {
  return page.evaluate(
    ([source, a]) => {
      const h = (window as unknown as { __frameTools: Handles }).__frameTools;
      return (0, eval)(`(${source})`)(h, a);
    },
    [fn.toString(), arg] as const,
  ) as Promise<T>;
}

const frame = (page: Page, i: number) => page.getByRole('button', { name: `Frame ${i}`, exact: true });
const menu = (page: Page) => page.getByRole('menu');

/** The open menu as lines: an item's name with its hint and “disabled”, “—” for a separator, “# …” for a heading. */
async function menuOutline(page: Page): Promise<string[]> {
  await menu(page).waitFor();
  return menu(page).evaluate((m) =>
    Array.from(m.children).map((el) => {
      if (el.getAttribute('role') === 'separator') return '—';
      if (el.getAttribute('role') !== 'menuitem') return `# ${el.textContent?.trim()}`;
      const [label, hint] = Array.from(el.children).map((c) => c.textContent?.trim());
      return [label, hint && `[${hint}]`, (el as HTMLButtonElement).disabled && 'disabled'].filter(Boolean).join(' ');
    }),
  );
}

const head = (paste: string, shape: string, key = 'Set as keyframe [K]') => [
  key,
  '—',
  'Copy wave',
  paste,
  '—',
  `# ${shape}`,
  'Sine',
  'Triangle',
  'Saw',
  'Square',
  'Pulse',
  '—',
  'Invert',
  'Reverse',
  'Normalize',
  'Remove DC',
  'Clear',
  '—',
];

describe('the frame menu', () => {
  it.each([
    ['a row', [4, 1, 1], ['Duplicate frame [⌘D]', 'Delete frame [⌫]']],
    ['a one-frame row', [1, 1, 1], ['Duplicate frame [⌘D]', 'Delete frame [⌫] disabled']],
    ['a grid', [8, 2, 1], ['Select row', 'Select column']],
    ['a volume', [8, 2, 2], ['Select row', 'Select column', 'Select layer']],
  ] as const)('offers the entries of %s', async (_name, [count, rows, layers], tail) => {
    const page = await open();
    await inPage(page, (h, [c, r, l]) => h.load(c, r, l), [count, rows, layers]);
    await frame(page, 1).click({ button: 'right' });
    expect(await menuOutline(page)).toEqual([...head('Paste wave disabled', 'Shape'), ...tail]);
    // The first enabled entry has the focus, so the keyboard works at once.
    await poll(() =>
      page
        .getByRole('menuitem')
        .first()
        .evaluate((el) => el === document.activeElement),
    ).toBe(true);
    expect(page.errors).toEqual([]);
  });

  it('keeps a selection clicked inside, counting it, and copies, pastes and shapes as one undo step each', async () => {
    const page = await open();
    await inPage(page, (h) => h.load(6));
    await frame(page, 2).click();
    await frame(page, 4).click({ modifiers: ['Shift'] });
    await frame(page, 3).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Copy wave' }).click();
    await poll(() => menu(page).count()).toBe(0);
    await frame(page, 3).click({ button: 'right' });
    expect((await menuOutline(page)).slice(0, 6)).toEqual(head('Paste into 3 frames', 'Shape (3 frames)').slice(0, 6));
    await page.getByRole('menuitem', { name: 'Paste into 3 frames' }).click();
    const pasted = await inPage(page, (h) => ({
      same: [1, 2, 3].every((i) => h.tableDoc.frames[i].every((v, t) => v === h.tableDoc.frames[2][t])),
      own: new Set([1, 2, 3].map((i) => h.tableDoc.frames[i])).size,
      steps: h.undoDepth(),
    }));
    expect(pasted).toEqual({ same: true, own: 3, steps: 1 });

    // Outside the selection: only that frame, and one undo puts it back.
    const before = await inPage(page, (h) => Array.from(h.tableDoc.frames[5]));
    await frame(page, 6).click({ button: 'right' });
    expect((await menuOutline(page))[5]).toBe('# Shape');
    await page.getByRole('menuitem', { name: 'Square' }).click();
    const shaped = await inPage(page, (h) => ({
      targets: h.tableDoc.targets,
      peak: Math.max(...h.tableDoc.frames[5]),
      steps: h.undoDepth(),
    }));
    expect(shaped).toEqual({ targets: [5], peak: 1, steps: 2 });
    await page.keyboard.press('Control+z');
    expect(await inPage(page, (h) => Array.from(h.tableDoc.frames[5]))).toEqual(before);
  });

  it('chooses with the keyboard: arrows, then Enter on “Set as keyframe”', async () => {
    const page = await open();
    await frame(page, 2).click({ button: 'right' });
    await menu(page).waitFor();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await poll(() => inPage(page, (h) => h.tableDoc.keys)).toEqual([false, true, false, false]);
    await frame(page, 2).click({ button: 'right' });
    expect((await menuOutline(page))[0]).toBe('Remove keyframe [K]');
  });

  it('closes when an undo takes the clicked frame away while it is open, leaving the table as the undo left it', async () => {
    const page = await open();
    await inPage(page, (h) => h.load(64));
    await frame(page, 64).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Duplicate frame' }).click();
    await frame(page, 65).click({ button: 'right' });
    await menu(page).waitFor();
    // The menu lets the key through to the workspace's undo, and closes: none of its entries is for this table.
    await page.keyboard.press('Control+z');
    await poll(() => menu(page).count()).toBe(0);
    const table = () =>
      inPage(page, (h) => ({
        frames: h.tableDoc.frameCount,
        keys: h.tableDoc.keys.length,
        sizes: [...new Set(h.tableDoc.frames.map((f) => f.length))],
        steps: h.undoDepth(),
      }));
    expect(await table()).toEqual({ frames: 64, keys: 64, sizes: [256], steps: 0 });
    expect(page.errors).toEqual([]);
  });

  it('leaves the document as it was when the DSP module fails, and the failure reaches the page’s error log', async () => {
    const page = await open();
    const logged: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') logged.push(m.text());
    });
    // Frames of no samples: a table the module refuses to normalise.
    await inPage(page, (h) => h.tableDoc.load('Empty', [new Float32Array(0), new Float32Array(0)]));
    await frame(page, 1).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Normalize' }).click();
    await poll(() => page.errors).toEqual([expect.stringMatching(/^invalid argument: /)]);
    expect(logged).toContainEqual(expect.stringMatching(/^Uncaught: .*invalid argument: frame size must be > 0 at /));
    expect(await inPage(page, (h) => ({ steps: h.undoDepth(), sizes: h.tableDoc.frames.map((f) => f.length) }))).toEqual({
      steps: 0,
      sizes: [0, 0],
    });
  });
});

describe('the bounds bar', () => {
  const bar = (page: Page) => page.getByRole('group', { name: 'Bounds' });
  const hint = (page: Page) => bar(page).locator('.hint');

  it('turns region choosing on and off, and clears a region the editor set', async () => {
    const page = await open();
    const region = bar(page).getByRole('button', { name: 'Region' });
    expect(await region.getAttribute('aria-pressed')).toBe('false');
    expect(await hint(page).count()).toBe(0);
    await region.click();
    expect(await region.getAttribute('aria-pressed')).toBe('true');
    expect(await hint(page).textContent()).toBe('Drag across the wave to choose the region to edit.');
    await region.click();
    expect(await inPage(page, (h) => h.bounds.selectingRegion)).toBe(false);

    await inPage(page, (h) => h.bounds.setRegion({ a: 0.2, b: 0.4 }));
    const clear = bar(page).getByRole('button', { name: 'Clear region' });
    expect(await clear.getAttribute('title')).toBe('Edit the whole cycle again');
    expect(await hint(page).textContent()).toBe('Edits only land inside the region');
    await clear.click();
    expect(await inPage(page, (h) => h.bounds.region)).toBeNull();
    await poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Region');
  });

  it('starts the limits flat at the frame’s level, clips with a template, and starts flat again after off and on', async () => {
    const page = await open();
    // The current frame peaks at 1.5.
    await inPage(page, (h) =>
      h.tableDoc.load('Loud', [Float32Array.from({ length: 64 }, (_, t) => 1.5 * Math.sin((2 * Math.PI * t) / 64))]),
    );
    const limits = bar(page).getByRole('button', { name: 'Limits' });
    await limits.click();
    expect(await limits.getAttribute('aria-pressed')).toBe('true');
    expect(await inPage(page, (h) => [h.bounds.upper.map((x) => x.v), h.bounds.lower.map((x) => x.v)])).toEqual([
      Array(8).fill(1.5),
      Array(8).fill(-1.5),
    ]);
    expect(await hint(page).textContent()).toBe(
      'drag the square handles to move the limits (clips the frame) · click a limit line to add a handle',
    );
    const chips = ['Squeeze', 'Taper', 'Ceiling ↘', 'Floor ↗', 'Half-wave'];
    for (const label of chips) {
      expect(await bar(page).getByRole('button', { name: label, exact: true }).getAttribute('title')).toBe(
        `Set the limits to “${label}” and clip the selected frames`,
      );
    }
    // The chip's icon: the upper limit at 1 along the top, the lower at 0 across the middle, drawn fainter.
    const half = bar(page).getByRole('button', { name: 'Half-wave' });
    const lines = await half
      .locator('polyline')
      .evaluateAll((ls) => ls.map((l) => [l.getAttribute('points'), l.getAttribute('opacity')]));
    expect(lines[0][0]?.split(' ')).toHaveLength(33);
    expect(lines[0][0]?.startsWith('1.50,2.50 1.91,2.50')).toBe(true);
    expect(lines[1]).toEqual([expect.stringMatching(/^1\.50,8\.00 .* 14\.50,8\.00$/), '0.6']);
    await half.click();
    expect(await inPage(page, (h) => ({ clamp: h.bounds.clampRequest, lower: h.bounds.lower.map((x) => x.v) }))).toEqual({
      clamp: 1,
      lower: Array(12).fill(0),
    });

    await limits.click();
    expect(await bar(page).getByRole('button', { name: 'Squeeze' }).count()).toBe(0);
    expect(await inPage(page, (h) => [h.bounds.limitOn, h.bounds.lower.length])).toEqual([false, 12]);
    await limits.click();
    expect(await inPage(page, (h) => h.bounds.lower.map((x) => x.v))).toEqual(Array(8).fill(-1.5));
  });

  it('“Apply to all frames” clamps every frame in one undo step, also when nothing was clipped', async () => {
    const page = await open();
    await inPage(page, (h) => h.load(4));
    await bar(page).getByRole('button', { name: 'Limits' }).click();
    const all = bar(page).getByRole('button', { name: 'Apply to all frames' });
    expect(await all.getAttribute('title')).toBe('Clamp every frame in the table');
    await all.click();
    await poll(() => inPage(page, (h) => h.undoDepth())).toBe(1);
    await bar(page).getByRole('button', { name: 'Squeeze' }).click();
    await all.click();
    // The loudest frame peaks at 1; every frame now stays within ±0.5. The clamp runs in the DSP module, so wait.
    await poll(() =>
      inPage(page, (h) => ({ steps: h.undoDepth(), peaks: h.tableDoc.frames.map((f) => Math.max(...f.map(Math.abs))) })),
    ).toEqual({
      steps: 2,
      peaks: [0.25, 0.5, 0.5, 0.5],
    });
  });
});

describe('the curve bar', () => {
  const bar = (page: Page) => page.getByRole('group', { name: 'Curve tool' });
  const requests = async (page: Page) => (await page.getByTestId('requests').textContent())?.split(', ').filter(Boolean);
  const chipNames = (page: Page) =>
    bar(page)
      .locator('.chip')
      .evaluateAll((cs) => cs.map((c) => c.textContent?.trim()));

  it('switches modes, resets the handles on the current mode too, and posts the templates of the mode', async () => {
    const page = await open();
    const bend = bar(page).getByRole('button', { name: 'Bend' });
    const envelope = bar(page).getByRole('button', { name: 'Envelope' });
    expect(await bend.getAttribute('aria-pressed')).toBe('true');
    expect(await chipNames(page)).toEqual(['Hump', 'Dip', 'Tilt ↗', 'Tilt ↘', 'S-curve']);
    expect(await bar(page).locator('.hint').textContent()).toBe(
      'Drag handles to push the wave up or down between neighbors · click to add a handle · double-click to remove',
    );
    await bend.click();
    await envelope.click();
    expect(await envelope.getAttribute('aria-pressed')).toBe('true');
    expect(await chipNames(page)).toEqual(['Window', 'Ramp ↗', 'Ramp ↘', 'Triangle', 'Gate', 'Decay']);
    expect(await bar(page).locator('.hint').textContent()).toBe(
      'Handles set a gain envelope the wave is squeezed into · click to add a handle · double-click to remove',
    );
    const ramp = bar(page).getByRole('button', { name: 'Ramp ↗' });
    expect(await ramp.getAttribute('title')).toBe('Apply the “Ramp ↗” shape to the selected frames');
    // Envelope icons draw 2·f − 1: the ramp climbs from the bottom to the top.
    const points = (await ramp.locator('polyline').getAttribute('points'))?.split(' ');
    expect([points?.[0], points?.at(-1)]).toEqual(['1.50,13.50', '14.50,2.50']);
    await ramp.click();
    await ramp.click();
    expect(await requests(page)).toEqual(['reset', 'reset', 'template ramp-up', 'template ramp-up']);
    expect(await inPage(page, (h) => h.curveTool.mode)).toBe('envelope');
  });
});

describe('the bars in every theme', () => {
  it('render readably at small and large sizes (screenshots to look at)', async () => {
    mkdirSync(shots, { recursive: true });
    // The narrowest window at the default scale, and a wide one at the largest UI scale on a high-density screen.
    for (const [size, viewport, scale, density] of [
      ['small', { width: 560, height: 520 }, 1, 1],
      ['large', { width: 1280, height: 640 }, 1.5, 2],
    ] as const) {
      const page = await open(viewport, density);
      await inPage(page, (h, sc) => h.setUiScale(sc), scale);
      await inPage(page, (h) => h.bounds.setRegion({ a: 0.2, b: 0.6 }));
      await page.getByRole('button', { name: 'Limits' }).click();
      if (size === 'large') await page.getByRole('button', { name: 'Envelope' }).click();
      for (const id of ['midnight', 'graphite', 'violet', 'amber', 'daylight', 'paper']) {
        await page.getByTestId(`theme-${id}`).click();
        await page.getByRole('button', { name: 'Taper' }).hover();
        await page.locator('main > .editor').screenshot({ path: join(shots, `bars-${size}-${id}.png`) });
      }
      // Every control keeps its label on one line and inside the window.
      const overflow = await page
        .locator('.editor button')
        .evaluateAll((bs) =>
          bs
            .filter((b) => b.scrollWidth > b.clientWidth + 1 || b.getBoundingClientRect().right > innerWidth)
            .map((b) => b.textContent),
        );
      expect(overflow).toEqual([]);
      expect(page.errors).toEqual([]);
      await context?.close();
      context = undefined;
    }
  });
});
