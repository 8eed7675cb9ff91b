// Host commands and events over a fake native bridge, and what happens without one.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from './host';

afterEach(() => vi.unstubAllGlobals());

describe('invoke', () => {
  it('passes the command and arguments through and answers the host’s result', async () => {
    const calls: unknown[] = [];
    vi.stubGlobal('window', {
      __LUMATROPE_HOST__: {
        invoke: async (cmd: string, args: unknown) => (calls.push([cmd, args]), ['Keys 1']),
        listen: async () => () => {},
      },
    });
    await expect(invoke('midi_inputs')).resolves.toEqual(['Keys 1']);
    await expect(invoke('plugin:fs|exists', { path: '/a' })).resolves.toEqual(['Keys 1']);
    expect(calls).toEqual([
      ['midi_inputs', {}],
      ['plugin:fs|exists', { path: '/a' }],
    ]);
  });

  it.each([
    ['rejects', () => Promise.reject('forbidden path: /etc')],
    [
      'throws',
      () => {
        throw 'forbidden path: /etc';
      },
    ],
  ])('rejects with the host’s text unchanged when the bridge %s', async (_, fail) => {
    vi.stubGlobal('window', { __LUMATROPE_HOST__: { invoke: fail, listen: fail } });
    await expect(invoke('plugin:fs|read_file', { path: '/etc' })).rejects.toBe('forbidden path: /etc');
    await expect(listen('midi', () => {})).rejects.toBe('forbidden path: /etc');
  });

  it.each([
    ['no window', undefined],
    ['a window without the bridge', {}],
  ])('rejects with %s, never hanging', async (_, win) => {
    vi.stubGlobal('window', win);
    await expect(invoke('midi_inputs')).rejects.toThrow('The desktop host isn’t available here (midi_inputs)');
    await expect(listen('midi', () => {})).rejects.toThrow('The desktop host isn’t available here (midi)');
  });
});

describe('listen', () => {
  it('delivers the host’s events to the handler and answers its unlisten function', async () => {
    const handlers: ((e: { payload: unknown }) => void)[] = [];
    const unlisten = vi.fn();
    vi.stubGlobal('window', {
      __LUMATROPE_HOST__: {
        invoke: async () => null,
        listen: async (_: string, h: (e: { payload: unknown }) => void) => (handlers.push(h), unlisten),
      },
    });
    const seen: unknown[] = [];
    const stop = await listen<number[]>('midi', (e) => seen.push(e.payload));
    handlers[0]({ payload: [144, 60, 100] });
    stop();
    expect(seen).toEqual([[144, 60, 100]]);
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
