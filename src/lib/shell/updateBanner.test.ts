// The update banner's state: when it asks the host, what it keeps of the answer, and the install's outcomes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UpdateBannerState, updateCheckDelayMs, updateFailureLine, updateHeadline, type UpdatePlatform } from './updateBanner.svelte';

const desktop: UpdatePlatform = { isNativeShell: true, isIPad: false, isPluginHost: false };

// A host whose commands answer what the test queues, and which records every call.
function fakeHost(answers: Record<string, () => Promise<unknown>>) {
  const calls: string[] = [];
  const invoke = <T>(cmd: string): Promise<T> => {
    calls.push(cmd);
    return (answers[cmd]?.() ?? Promise.reject(new Error(`no ${cmd}`))) as Promise<T>;
  };
  return { calls, invoke };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('asking for an update', () => {
  it.each([
    ['the desktop shell', { isNativeShell: true, isIPad: false, isPluginHost: false }, 1],
    ['the tablet app', { isNativeShell: true, isIPad: true, isPluginHost: false }, 1],
    ['a plugin host', { isNativeShell: false, isIPad: false, isPluginHost: true }, 1],
    ['a plain browser', { isNativeShell: false, isIPad: false, isPluginHost: false }, 0],
  ])('in %s checks %i time(s), 5 s after mount and never before', async (_, platform, checks) => {
    const host = fakeHost({ update_check: () => Promise.resolve(null) });
    new UpdateBannerState(host.invoke).start(platform);
    await vi.advanceTimersByTimeAsync(updateCheckDelayMs - 1);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.calls).toEqual(Array(checks).fill('update_check'));
  });

  it('makes no check when unmounted before the delay', async () => {
    const host = fakeHost({ update_check: () => Promise.resolve({ version: '2.0.0', notes: null }) });
    const banner = new UpdateBannerState(host.invoke);
    const unmount = banner.start(desktop);
    await vi.advanceTimersByTimeAsync(4000);
    unmount();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.calls).toEqual([]);
    expect(banner.update).toBeNull();
  });

  it.each([
    ['an update', () => Promise.resolve({ version: '2.0.0', notes: 'Faster.' }), { version: '2.0.0', notes: 'Faster.' }],
    ['null', () => Promise.resolve(null), null],
    ['a failed check, swallowed', () => Promise.reject('Update check request failed: offline'), null],
    ['no bridge at all', () => Promise.reject(new Error('The desktop host isn’t available here (update_check)')), null],
  ])('keeps %s as the offer', async (_, answer, offered) => {
    const host = fakeHost({ update_check: answer });
    const banner = new UpdateBannerState(host.invoke);
    banner.start(desktop);
    await vi.advanceTimersByTimeAsync(updateCheckDelayMs);
    expect(banner.update).toEqual(offered);
  });
});

describe('the offer', () => {
  async function offered(install: () => Promise<unknown>, mayDiscard?: () => true | Promise<boolean>) {
    const host = fakeHost({ update_check: () => Promise.resolve({ version: '2.0.0', notes: 'Faster.' }), update_install: install });
    const banner = new UpdateBannerState(host.invoke, mayDiscard);
    banner.start(desktop);
    await vi.advanceTimersByTimeAsync(updateCheckDelayMs);
    return { banner, host };
  }

  it('with unsaved work, installs only once the user agrees to lose it', async () => {
    let answer = false;
    const asked: number[] = [];
    const { banner, host } = await offered(
      () => new Promise(() => {}),
      () => (asked.push(asked.length), Promise.resolve(answer)),
    );
    await banner.install();
    expect([banner.installing, banner.failed, host.calls]).toEqual([false, false, ['update_check']]);
    answer = true;
    void banner.install();
    await vi.advanceTimersByTimeAsync(0);
    expect([banner.installing, host.calls, asked]).toEqual([true, ['update_check', 'update_install'], [0, 1]]);
  });

  it('is busy from the first press: a second press while the question is open asks once and starts one install', async () => {
    const question = deferred<boolean>();
    const asked: number[] = [];
    const { banner, host } = await offered(
      () => new Promise(() => {}),
      () => (asked.push(asked.length), question.promise),
    );
    void banner.install();
    expect([banner.busy, banner.installing]).toEqual([true, false]);
    void banner.install();
    question.resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    void banner.install();
    await vi.advanceTimersByTimeAsync(0);
    expect([banner.installing, host.calls, asked]).toEqual([true, ['update_check', 'update_install'], [0]]);
  });

  it('a program the person kept at the question before the end is offered again, and the next press installs', async () => {
    const answers = [Promise.resolve('kept'), new Promise(() => {})];
    let n = 0;
    const { banner, host } = await offered(() => answers[n++]);
    await banner.install();
    expect([banner.installing, banner.failed]).toEqual([false, false]);
    void banner.install();
    expect(banner.installing).toBe(true);
    expect(host.calls).toEqual(['update_check', 'update_install', 'update_install']);
  });

  it('"Later" hides it for the run, and nothing is asked again', async () => {
    const { banner, host } = await offered(() => Promise.reject('x'));
    banner.later();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(banner.update).toBeNull();
    expect(host.calls).toEqual(['update_check']);
  });

  it('a failed install shows the failure and frees the buttons; the next try clears it while it runs', async () => {
    const attempts = [deferred<never>(), deferred<never>()];
    let n = 0;
    const { banner, host } = await offered(() => attempts[n++].promise);
    const first = banner.install();
    expect([banner.installing, banner.failed]).toEqual([true, false]);
    attempts[0].reject('Download request failed with status: 404 Not Found');
    await first;
    expect([banner.installing, banner.failed]).toEqual([false, true]);
    void banner.install();
    expect([banner.installing, banner.failed]).toEqual([true, false]);
    expect(host.calls).toEqual(['update_check', 'update_install', 'update_install']);
    expect(banner.update).toEqual({ version: '2.0.0', notes: 'Faster.' });
  });

  it('an install answered without an error stays at "Updating"', async () => {
    const { banner } = await offered(() => Promise.resolve(null));
    await banner.install();
    expect([banner.installing, banner.failed]).toEqual([true, false]);
  });
});

describe('texts', () => {
  it.each([
    [{ version: '2.0.0' }, 'Lumatrope 2.0.0 is available'],
    [{}, 'Lumatrope  is available'],
  ])('headline of %j', (update, text) => {
    expect(updateHeadline(update)).toBe(text);
  });

  it.each([
    [undefined, "The update didn't finish. You can download it from lumatrope.example."],
    ['Download request failed with status: 404 Not Found', "The update didn't finish. You can download it from lumatrope.example."],
    [
      'Lumatrope can’t update itself in /opt/lumatrope: that folder can’t be written to (Permission denied).',
      'Lumatrope can’t update itself in /opt/lumatrope: that folder can’t be written to (Permission denied). You can download the update from lumatrope.example.',
    ],
  ])('the failure line after %j names the product site', (error, line) => {
    expect(updateFailureLine('lumatrope.example', error)).toBe(line);
  });
});
