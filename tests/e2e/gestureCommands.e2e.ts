// Keys, busy work and other pointers in the middle of a gesture, pressed in the whole workspace as a person would
// with the button still held: the gesture so far becomes its one step, the command acts on it, and the table stays
// whole through every undo and redo.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { newContext, painted, poll, useBrowserSite } from './harness';
import type { TableDocument } from '../../src/lib/document/tableDoc';
import type { DraftStore } from '../../src/lib/library/drafts.svelte';

const site = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

interface Handles {
  tableDoc: TableDocument;
  drafts: DraftStore;
  upperLimitAt(canvas: HTMLCanvasElement, x: number): { px: number; py: number };
}

declare global {
  interface Window {
    __workspace: Handles;
  }
}

type Workspace = Page & { errors: string[] };

async function open(options: BrowserContextOptions = {}): Promise<Workspace> {
  context = await newContext(site.browser, { viewport: { width: 1280, height: 900 }, ...options });
  const page = (await context.newPage()) as Workspace;
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(site.url + 'tests/pages/workspace.html');
  await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
  return page;
}

/** What undo and redo must put back exactly, and the table's invariants, read from the document. */
interface Table {
  count: number;
  frameSize: number;
  /** Every frame has frameSize samples, keys has one flag per frame, the selection lies inside the table. */
  sound: boolean;
  keys: number;
  selected: number;
  undo: number;
  redo: number;
  /** One number per frame from all its samples: equal tables give equal lists. */
  sums: string;
}

const table = (page: Page): Promise<Table> =>
  page.evaluate(() => {
    const d = window.__workspace.tableDoc;
    const snapshot = d.capture();
    const inside = (i: number) => Number.isInteger(i) && i >= 0 && i < d.frameCount;
    return {
      count: d.frameCount,
      frameSize: d.frameSize,
      sound:
        d.frames.every((f) => f.length === d.frameSize) &&
        d.keys.length === d.frameCount &&
        inside(d.selected) &&
        [...d.selection].every(inside),
      keys: d.keys.length,
      selected: d.selected,
      undo: snapshot.undo.length,
      redo: snapshot.redo.length,
      sums: d.frames
        .map((f) => {
          let s = 0;
          for (let t = 0; t < f.length; t++) s += f[t] * (1 + (t % 7));
          return s.toFixed(5);
        })
        .join(' '),
    };
  });

const frameEditor = (page: Page) => page.getByRole('img', { name: 'Frame editor' });
const panel = (page: Page) => page.getByRole('tabpanel', { name: 'Edit' });
const popover = (page: Page) => page.getByRole('dialog', { name: /^Transition from frame/ });

/** A point as a share of an element's box, in page pixels. */
async function pointIn(page: Page, role: Parameters<Page['getByRole']>[0], name: string | RegExp, u: number, v: number) {
  const box = (await page.getByRole(role, { name }).first().boundingBox())!;
  return { x: box.x + u * box.width, y: box.y + v * box.height };
}

interface Kind {
  name: string;
  /** Brings the workspace to where the gesture can start; its own steps are not counted. */
  setUp(page: Page): Promise<void>;
  /** Where the press lands and where the moves go, in page pixels. */
  path(page: Page): Promise<{ x: number; y: number }[]>;
  /** A slider: it keeps the keyboard focus, so the keys go to it and leave the table alone. */
  slider?: boolean;
}

const tool = (name: string) => async (page: Page) => {
  await page.getByRole('button', { name, exact: true }).click();
};

const across = (role: Parameters<Page['getByRole']>[0], name: string | RegExp, points: [number, number][]) => (page: Page) =>
  Promise.all(points.map(([u, v]) => pointIn(page, role, name, u, v)));

/** The span chip for frames 17 to 33 of the start table filled, eased in, and its popover open. */
async function openSpan(page: Page): Promise<void> {
  const chip = page.locator('.span-chip[title*="frames 17 to 33"]').first();
  if ((await chip.textContent()) === '+Fill') await chip.click();
  await poll(() => chip.textContent()).not.toBe('+Fill');
  await chip.click();
  await popover(page).getByRole('radio', { name: 'Ease in' }).click();
  await popover(page).getByRole('slider', { name: 'How strongly the curve bends' }).waitFor();
}

const kinds: Kind[] = [
  {
    name: 'pencil',
    setUp: tool('Pencil'),
    path: across('img', 'Frame editor', [
      [0.3, 0.5],
      [0.4, 0.3],
      [0.5, 0.7],
      [0.6, 0.2],
    ]),
  },
  {
    name: 'line',
    setUp: tool('Line'),
    path: across('img', 'Frame editor', [
      [0.3, 0.5],
      [0.4, 0.3],
      [0.5, 0.7],
      [0.6, 0.2],
    ]),
  },
  {
    name: 'curve',
    setUp: tool('Curve'),
    path: across('img', 'Frame editor', [
      [0.5, 0.5],
      [0.5, 0.3],
      [0.5, 0.2],
      [0.5, 0.7],
    ]),
  },
  {
    name: 'limits',
    setUp: async (page) => {
      await tool('Pencil')(page);
      await page.getByRole('button', { name: 'Limits' }).click();
    },
    path: async (page) => {
      const box = (await frameEditor(page).boundingBox())!;
      const on = await frameEditor(page).evaluate((c) => window.__workspace.upperLimitAt(c as HTMLCanvasElement, 0.3));
      const x = box.x + on.px;
      return [0, 0.2, 0.35, 0.1].map((dv, k) => ({ x, y: box.y + on.py + (k === 0 ? 0 : dv * box.height + 10) }));
    },
  },
  {
    name: 'harmonics drag',
    setUp: tool('Harmonics'),
    path: across('img', 'Harmonics editor', [
      [0.05, 0.5],
      [0.1, 0.3],
      [0.2, 0.6],
      [0.3, 0.2],
    ]),
  },
  {
    name: 'Edit panel slider',
    setUp: async (page) => {
      await panel(page).getByRole('slider', { name: 'Amount' }).waitFor();
    },
    path: across('slider', 'Amount', [
      [0.5, 0.5],
      [0.4, 0.5],
      [0.3, 0.5],
      [0.2, 0.5],
    ]),
    slider: true,
  },
  {
    name: 'transition graph drag',
    setUp: openSpan,
    path: across('img', /^Transition curve/, [
      [0.5, 0.5],
      [0.5, 0.3],
      [0.5, 0.2],
      [0.5, 0.1],
    ]),
  },
  {
    name: 'Bend slider',
    setUp: openSpan,
    path: across('slider', 'How strongly the curve bends', [
      [0.5, 0.5],
      [0.6, 0.5],
      [0.7, 0.5],
      [0.8, 0.5],
    ]),
    slider: true,
  },
];

/** Tab until the frame size's list has the focus, then one step down it: 2048 becomes the next size. */
async function nextFrameSize(page: Page): Promise<void> {
  const size = panel(page).getByRole('combobox', { name: 'Samples per frame' });
  for (let k = 0; k < 400; k++) {
    await page.keyboard.press('Tab');
    if (await size.evaluate((e) => e === document.activeElement)) {
      await page.keyboard.press('ArrowDown');
      return;
    }
  }
  throw new Error('Tab never reached “Samples per frame”');
}

interface Interruption {
  name: string;
  press(page: Page): Promise<void>;
  /** Undo steps the gesture and the command leave, and those left on the redo stack. */
  steps: number;
  redo: number;
  /** The command runs as busy work, after a painted frame: the case waits for it before moving on. */
  done?: (page: Page) => Promise<unknown>;
  /** A focused slider leaves the key to the table (undo and redo), so a slider's drag ends there too. */
  passesSliders?: boolean;
}

const interruptions: Interruption[] = [
  { name: '⌘Z', press: (p) => p.keyboard.press('Control+z'), steps: 0, redo: 1, passesSliders: true },
  { name: '⇧⌘Z', press: (p) => p.keyboard.press('Control+Shift+z'), steps: 1, redo: 0, passesSliders: true },
  { name: 'Delete', press: (p) => p.keyboard.press('Delete'), steps: 2, redo: 0 },
  { name: '⌘A', press: (p) => p.keyboard.press('Control+a'), steps: 1, redo: 0 },
  { name: 'K', press: (p) => p.keyboard.press('k'), steps: 2, redo: 0 },
  {
    name: 'a size change',
    press: nextFrameSize,
    steps: 2,
    redo: 0,
    done: (p) => poll(async () => (await table(p)).frameSize).not.toBe(2048),
  },
];

/** Undoes `steps` steps, then redoes them: each state comes back exactly, every one of them sound. */
async function expectExactHistory(page: Page, steps: number, before: Table): Promise<void> {
  const states = [await table(page)];
  for (let k = 0; k < steps; k++) {
    await page.evaluate(() => window.__workspace.tableDoc.undo());
    states.push(await table(page));
  }
  expect(states.every((s) => s.sound)).toBe(true);
  expect(states.at(-1)!.sums).toBe(before.sums);
  expect(states.at(-1)!.count).toBe(before.count);
  for (let k = steps - 1; k >= 0; k--) {
    await page.evaluate(() => window.__workspace.tableDoc.redo());
    const now = await table(page);
    expect({ ...now, redo: 0 }).toEqual({ ...states[k], redo: 0 });
  }
}

describe('a command pressed during a gesture', () => {
  const cases = kinds.flatMap((kind) => interruptions.map((key) => [`${kind.name}, ${key.name}`, kind, key] as const));
  it.each(cases)('%s', async (_name, kind, key) => {
    const page = await open();
    await kind.setUp(page);
    // A redo step to lose: ⇧⌘Z must find the gesture's step in its way, not redo under it.
    await page.evaluate(() => {
      const d = window.__workspace.tableDoc;
      d.toggleKey(5);
      d.undo();
    });
    const before = await table(page);
    const [start, ...moves] = await kind.path(page);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(moves[0].x, moves[0].y, { steps: 3 });
    await key.press(page);
    await key.done?.(page);
    await painted(page);
    // The slider keeps the keys, and its drag goes on, unless Tab took the focus away from it or the key is one it
    // leaves to the table.
    const goesOn = kind.slider && !key.done && !key.passesSliders;
    const held = await table(page);
    for (const m of moves.slice(1)) await page.mouse.move(m.x, m.y, { steps: 3 });
    await painted(page);
    if (!goesOn) expect((await table(page)).sums).toBe(held.sums);
    await page.mouse.up();
    await painted(page);
    const after = await table(page);
    expect(after.sound).toBe(true);
    if (goesOn) {
      expect([after.count, after.frameSize, after.undo, after.redo]).toEqual([before.count, before.frameSize, before.undo + 1, 0]);
      await expectExactHistory(page, 1, before);
    } else {
      expect(after.sums).toBe(held.sums);
      expect([after.undo, after.redo]).toEqual([before.undo + key.steps, key.redo]);
      if (key.redo > 0) {
        // Undone: the gesture so far, and redo brings it back.
        expect(after.sums).toBe(before.sums);
        await page.evaluate(() => window.__workspace.tableDoc.redo());
        expect((await table(page)).sums).not.toBe(before.sums);
        await expectExactHistory(page, 1, before);
      } else {
        await expectExactHistory(page, key.steps, before);
      }
    }
    expect(page.errors).toEqual([]);
  });
});

describe('a right-click during a gesture', () => {
  it('opens no menu and ends nothing: each tool draws on to its release, one undo step', async () => {
    const page = await open();
    for (const kind of kinds.filter((k) => ['pencil', 'line', 'curve', 'harmonics drag'].includes(k.name))) {
      await kind.setUp(page);
      const before = await table(page);
      const [start, first, ...moves] = await kind.path(page);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(first.x, first.y, { steps: 3 });
      await page.mouse.down({ button: 'right' });
      await page.mouse.up({ button: 'right' });
      await painted(page);
      expect(await page.getByRole('menu').count(), kind.name).toBe(0);
      const held = await table(page);
      for (const m of moves) await page.mouse.move(m.x, m.y, { steps: 3 });
      await painted(page);
      expect((await table(page)).sums, `${kind.name}: the moves after the right-click`).not.toBe(held.sums);
      await page.mouse.up();
      await painted(page);
      const after = await table(page);
      expect([after.sound, after.undo], kind.name).toEqual([true, before.undo + 1]);
      await page.evaluate(() => window.__workspace.tableDoc.undo());
      expect((await table(page)).sums, `${kind.name}: one undo`).toBe(before.sums);
    }
    expect(page.errors).toEqual([]);
  });
});

describe('a gesture meeting other work', () => {
  it.each([
    ['⌘Z', 'Control+z', 1, 64, 256, 64],
    ['Delete on frame 64', 'Delete', 3, 63, 256, 63],
  ])('a Line stroke at 256 samples, %s with the button held: the table stays whole', async (_name, key, steps, count, size, strip) => {
    const page = await open();
    await panel(page).getByRole('combobox', { name: 'Samples per frame' }).selectOption('256');
    await poll(async () => (await table(page)).frameSize).toBe(256);
    await page.getByRole('button', { name: 'Line', exact: true }).click();
    if (key === 'Delete') await page.evaluate(() => window.__workspace.tableDoc.select(63));
    const box = (await frameEditor(page).boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.2, { steps: 4 });
    await page.keyboard.press(key);
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.8, { steps: 4 });
    await page.mouse.up();
    const after = await table(page);
    expect([after.sound, after.count, after.frameSize, after.keys, after.undo]).toEqual([true, count, size, count, steps]);
    await poll(() => page.getByRole('region', { name: 'Table' }).getByText(`${count} frames`).count()).toBeGreaterThan(0);
    await poll(() =>
      page
        .locator('.frame-strip')
        .getByRole('button', { name: /^Frame \d+$/ })
        .count(),
    ).toBe(strip);
    expect(page.errors).toEqual([]);
  });

  it('a busy Edit panel operation clicked just before the press ends the stroke when it runs, and works on it', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Pencil', exact: true }).click();
    const box = (await frameEditor(page).boundingBox())!;
    const before = await table(page);
    // The page's clock stands still: the resample waits for its painted frame until the stroke has begun.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await panel(page).getByRole('combobox', { name: 'Samples per frame' }).selectOption('1024');
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.2, { steps: 4 });
    const drawn = await table(page);
    expect([drawn.frameSize, drawn.sums === before.sums]).toEqual([2048, false]);
    await page.clock.runFor(1000);
    await poll(async () => (await table(page)).frameSize).toBe(1024);
    const resampled = await table(page);
    await page.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.8, { steps: 4 });
    await page.mouse.up();
    const after = await table(page);
    expect([after.sound, after.sums, after.undo]).toEqual([true, resampled.sums, 2]);
    await page.evaluate(() => window.__workspace.tableDoc.undo());
    expect(await table(page)).toMatchObject({ sums: drawn.sums, frameSize: 2048 });
    await expectExactHistory(page, 1, before);
    expect(page.errors).toEqual([]);
  });

  it.each([
    ['a finger on the frame editor, then the mouse on the Edit panel’s slider', 'touch'],
    ['the mouse on the Edit panel’s slider, then a finger on the frame editor', 'mouse'],
  ] as const)('two pointers pressed at once, %s: the second press starts nothing', async (_name, first) => {
    const page = await open({ hasTouch: true });
    await page.getByRole('button', { name: 'Pencil', exact: true }).click();
    // The clock stands still, so no touch is held long enough to become a long-press.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const cdp = await page.context().newCDPSession(page);
    const finger = (type: 'touchStart' | 'touchMove' | 'touchEnd', at?: { x: number; y: number }) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: at ? [{ x: at.x, y: at.y, id: 1 }] : [] });
    const editor = await Promise.all([0.3, 0.5, 0.7].map((u) => pointIn(page, 'img', 'Frame editor', u, u)));
    const slider = await Promise.all([0.5, 0.3, 0.1].map((u) => pointIn(page, 'slider', 'Amount', u, 0.5)));
    const mouse = async (at: { x: number; y: number }, then: 'down' | 'move' | 'up') => {
      await page.mouse.move(at.x, at.y);
      if (then !== 'move') await page.mouse[then]();
    };
    const before = await table(page);
    if (first === 'touch') {
      await finger('touchStart', editor[0]);
      await finger('touchMove', editor[1]);
      await mouse(slider[0], 'down');
      await mouse(slider[1], 'move');
      await finger('touchMove', editor[2]);
      await mouse(slider[2], 'move');
    } else {
      await mouse(slider[0], 'down');
      await mouse(slider[1], 'move');
      await finger('touchStart', editor[0]);
      await finger('touchMove', editor[1]);
      await mouse(slider[2], 'move');
      await finger('touchMove', editor[2]);
    }
    const live = await page.evaluate(() => window.__workspace.tableDoc.inGesture);
    // The slider names its amount only while its own drag runs.
    const shown = await panel(page).locator('.amount').first().innerText();
    expect(shown === 'drag to apply').toBe(first === 'touch');
    await finger('touchEnd');
    await mouse(slider[2], 'up');
    await page.clock.resume();
    await painted(page);
    const after = await table(page);
    // The current frame is the start table's sine, which the slider's low-pass leaves as it is: the table changes
    // only when the finger draws. The slider refused stays at 0.
    const sliderValue = await panel(page).getByRole('slider', { name: 'Amount' }).inputValue();
    expect([live, after.sound, after.undo, after.sums !== before.sums, sliderValue]).toEqual([true, true, 1, first === 'touch', '0']);
    await expectExactHistory(page, 1, before);
    expect(page.errors).toEqual([]);
  });

  it('a table arriving mid-stroke on a clean library table keeps the stroke as a draft', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Pencil', exact: true }).click();
    // As if just opened from the library, unchanged.
    await page.evaluate(() => {
      const d = window.__workspace.tableDoc;
      d.fresh = false;
      d.markSaved({ rootId: 'root', path: 'Classic.wav' });
    });
    const box = (await frameEditor(page).boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.2, { steps: 4 });
    const drawn = await table(page);
    await page.evaluate(() => window.__workspace.tableDoc.load('Arrived', [new Float32Array(256), new Float32Array(256)]));
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.8, { steps: 4 });
    await page.mouse.up();
    const draft = await page.evaluate(() =>
      window.__workspace.drafts.list.map((d) => ({ origin: d.state.origin?.path, dirty: d.state.dirty, undo: d.state.undo.length })),
    );
    expect(draft).toEqual([{ origin: 'Classic.wav', dirty: true, undo: 1 }]);
    expect(await table(page)).toMatchObject({ count: 2, frameSize: 256, undo: 0, sound: true });
    // The draft holds the stroke as it stood when the table came.
    await page.evaluate(() => window.__workspace.drafts.restore(window.__workspace.drafts.list[0].id));
    expect((await table(page)).sums).toBe(drawn.sums);
    expect(page.errors).toEqual([]);
  });
});
