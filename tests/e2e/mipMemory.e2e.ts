// The memory of tables that go, in the whole workspace with its sound running: a table replaced by the next one
// keeps its frames in its draft, and gives back its mip sets.
import { describe, expect, it } from 'vitest';
import type { AudioEngine } from '../../src/lib/audition/audio';
import type { TableDocument } from '../../src/lib/document/tableDoc';
import { newContext, poll, useBrowserSite } from './harness';

/** The workspace test page's handles that this test reads. */
type Handles = { __workspace: { tableDoc: TableDocument; audioEngine: AudioEngine } };

const site = useBrowserSite();

describe('memory of replaced tables', () => {
  it('keeps each replaced table’s frames in its draft and gives back its mip sets', async () => {
    const context = await newContext(site.browser, { viewport: { width: 1280, height: 900 } });
    try {
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(site.url + 'tests/pages/workspace.html');
      await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
      await page.evaluate(() => (window as unknown as Handles).__workspace.audioEngine.noteOn(60));
      const cdp = await context.newCDPSession(page);
      /**
       * The bytes of the page's array buffers that outlive full collections, less the room the mip cache keeps: that
       * room fills with the tables the synthesiser lets go, whenever its reports come, up to a bound of its own.
       */
      const buffers = async () => {
        // A collection's dead buffers may be freed after it, and a report may come between the two readings, so the
        // figure is the one two forced collections in a row agree on.
        let last: number | undefined;
        for (let i = 0; i < 8; i++) {
          await cdp.send('HeapProfiler.collectGarbage');
          const usage = (await cdp.send('Runtime.getHeapUsage')) as { backingStorageSize?: number };
          if (usage.backingStorageSize === undefined) throw new Error('this Chromium reports no buffer memory');
          const room = await page.evaluate(() => (window as unknown as Handles).__workspace.audioEngine.mipRoomBytes);
          const kept = usage.backingStorageSize - room;
          if (kept === last) return kept;
          last = kept;
        }
        throw new Error(`no two collections in a row left the same buffers (the last left ${last} bytes)`);
      };
      // Tables of 256 × 2048, each new to the page: 2 MiB of frames, which its draft keeps, and 6 MiB of mip sets.
      const load = async (t: number) => {
        await page.evaluate((t) => {
          const n = 2048;
          const frames = Array.from({ length: 256 }, (_, f) =>
            Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * i * (1 + ((f + t) % 9))) / n) * (0.5 + t / 20)),
          );
          (window as unknown as Handles).__workspace.tableDoc.load(`Table ${t}`, frames);
        }, t);
        // Sent to the synthesiser: what the engine played last is the document's table.
        await poll(() =>
          page.evaluate(() => {
            const { audioEngine, tableDoc } = (window as unknown as Handles).__workspace;
            return audioEngine.heldFrames()[0]?.[0] === tableDoc.frames[0];
          }),
        ).toBe(true);
      };
      const loads = 4;
      for (let t = 0; t < 3; t++) await load(t);
      const before = await buffers();
      for (let t = 3; t < 3 + loads; t++) await load(t);
      const grown = (await buffers()) - before;
      const mib = 1 << 20;
      // The frames kept: kept with them, the sets would add 6 MiB a table.
      expect(grown / loads / mib).toBeGreaterThan(1.9);
      expect(grown / loads / mib).toBeLessThan(4);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
