// A gesture's end and the table feed: the frames a drag writes at its release reach the engine at the release.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TableDocument } from '../document/tableDoc';
import { sendAtGestureEnd } from './audition.svelte';
import { liveFrameLimit } from './mipCache';
import { gesturePauseMs, TableFeed } from './tableFeed';

const n = 16;
const table = (count: number, from: number) => Array.from({ length: count }, (_, i) => new Float32Array(n).fill(from + i));

afterEach(() => vi.useRealTimers());

describe('the end of a gesture', () => {
  it('sends the table the feed keeps for the moves’ pause at once, and nothing while the gesture runs', () => {
    vi.useFakeTimers();
    const count = liveFrameLimit * 2;
    const doc = new TableDocument();
    doc.load('Test', table(count, 0));
    const given: (readonly Float32Array[])[] = [];
    const feed = new TableFeed({ setTable: (frames) => void given.push(frames) }, () => doc.inGesture);
    // As the workspace feeds it: at each new frames list.
    const stopFeed = doc.passing.field('frames').subscribe((frames) => feed.update(frames, 1, 1));
    const stop = sendAtGestureEnd(doc, feed);
    try {
      given.length = 0;
      doc.begin();
      doc.setFramesLive(table(count, 100).map((f, i) => [i, f] as const));
      expect(given).toHaveLength(0);
      // The release writes the drag's last frames, then records the step: no frame changes at that notice.
      const last = table(count, 200);
      doc.setFramesLive(last.map((f, i) => [i, f] as const));
      doc.end();
      expect(given).toEqual([last]);
      vi.advanceTimersByTime(gesturePauseMs * 2);
      expect(given).toHaveLength(1);
    } finally {
      stop();
      stopFeed();
    }
  });

  it('sends the finished table in the release’s task when the feed hears of frames only after it', async () => {
    vi.useFakeTimers();
    const count = liveFrameLimit * 2;
    const doc = new TableDocument();
    doc.load('Test', table(count, 0));
    const given: (readonly Float32Array[])[] = [];
    const feed = new TableFeed({ setTable: (frames) => void given.push(frames) }, () => doc.inGesture);
    // As the workspace's effect feeds it: after the task that changed the frames.
    const stopFeed = doc.passing.field('frames').subscribe((frames) => void Promise.resolve().then(() => feed.update(frames, 1, 1)));
    const stop = sendAtGestureEnd(doc, feed);
    try {
      await Promise.resolve();
      given.length = 0;
      doc.begin();
      doc.setFramesLive(table(count, 100).map((f, i) => [i, f] as const));
      await Promise.resolve();
      expect(given).toHaveLength(0);
      // The release brings the frames left behind up to date and records the step in one task.
      const last = table(count, 200);
      doc.setFramesLive(last.map((f, i) => [i, f] as const));
      doc.end();
      expect(given).toEqual([last]);
      await Promise.resolve();
      vi.advanceTimersByTime(gesturePauseMs * 2);
      // The feed's later notice gives it the same frames again, never the stale ones kept for the pause.
      for (const frames of given) expect(frames).toEqual(last);
    } finally {
      stop();
      stopFeed();
    }
  });

  it('gives nothing when it starts or when a gesture begins', () => {
    const doc = new TableDocument();
    doc.load('Test', table(4, 0));
    const given: (readonly Float32Array[])[] = [];
    const stop = sendAtGestureEnd(doc, { update: (frames) => void given.push(frames) });
    try {
      doc.begin();
      expect(given).toHaveLength(0);
    } finally {
      stop();
    }
  });
});
