// The transient message: what is shown, for how long, and that its whole text reaches the log.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const logged = vi.hoisted(() => [] as string[]);
vi.mock('../platform/logging', () => ({ log: (level: string, text: string) => logged.push(`${level}: ${text}`) }));

import { notice, noticeMs, notify, showNotice } from './notify.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  logged.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('notify', () => {
  it('logs the whole text, however long, and shows it until its time is up', () => {
    const long = 'Disk full. '.repeat(500);
    notify(long);
    expect(logged).toEqual([`info: Notice: ${long}`]);
    expect(notice.text).toBe(long);
    vi.advanceTimersByTime(noticeMs - 1);
    expect(notice.text).toBe(long);
    vi.advanceTimersByTime(1);
    expect(notice.text).toBeNull();
  });

  it('a newer message replaces the shown one and starts its time again', () => {
    notify('Saved');
    vi.advanceTimersByTime(noticeMs - 100);
    notify('Loaded take.wav');
    vi.advanceTimersByTime(noticeMs - 1);
    expect(notice.text).toBe('Loaded take.wav');
    vi.advanceTimersByTime(1);
    expect(notice.text).toBeNull();
  });

  it('shows a text already logged elsewhere without logging it again', () => {
    showNotice('The plugin host lost its audio device');
    expect(notice.text).toBe('The plugin host lost its audio device');
    expect(logged).toEqual([]);
  });
});
