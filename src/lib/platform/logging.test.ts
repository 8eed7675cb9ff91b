// The logging bridge: each line reaches the host once, at its level, and the hooks never loop.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createLogBridge, formatLogValue, type LogConsole, type LogForwarder } from './logging';

describe('formatLogValue', () => {
  const noStack = new Error('no stack');
  noStack.stack = undefined;
  const withStack = new Error('broke');
  withStack.stack = 'Error: broke\n    at f (a.js:1:2)';
  const selfish: Record<string, unknown> = { name: 'loop' };
  selfish.self = selfish;
  // Neither JSON nor String can render it: no toString to call, and a cycle.
  const bare: Record<string, unknown> = Object.create(null);
  bare.self = bare;
  const hostile = new Proxy(
    {},
    {
      get: () => {
        throw new Error('get');
      },
      getPrototypeOf: () => {
        throw new Error('prototype');
      },
      ownKeys: () => {
        throw new Error('keys');
      },
    },
  );

  it.each<[string, unknown, string]>([
    ['an error without a stack', noStack, 'no stack\n'],
    ['an error with its stack', withStack, 'broke\nError: broke\n    at f (a.js:1:2)'],
    ['a text', 'as it is', 'as it is'],
    ['a record', { a: [1, null] }, '{"a":[1,null]}'],
    ['a record that refers to itself', selfish, '[object Object]'],
    ['undefined', undefined, 'undefined'],
    ['a big integer', 10n, '10'],
    ['a record without a prototype that refers to itself', bare, '[object Object]'],
    ['a proxy whose every trap throws', hostile, '[object that cannot be shown]'],
  ])('renders %s', (_, value, text) => {
    expect(formatLogValue(value)).toBe(text);
  });
});

/** A log bridge over a fake console, window and host log, with everything each one received. */
function setUp(options: { host?: boolean; forwarder?: LogForwarder } = {}) {
  const consoleLines: [string, unknown[]][] = [];
  const hostLines: [string, string][] = [];
  const fakeConsole: LogConsole = {
    info: (...args) => consoleLines.push(['info', args]),
    warn: (...args) => consoleLines.push(['warn', args]),
    error: (...args) => consoleLines.push(['error', args]),
  };
  const target = new EventTarget();
  const forwarder: LogForwarder = options.forwarder ?? ((level, text) => hostLines.push([level, text]));
  const bridge = createLogBridge({
    target,
    console: fakeConsole,
    userAgent: 'TestKit/1.0',
    forwarder: async () => (options.host === false ? undefined : forwarder),
  });
  return { bridge, fakeConsole, target, consoleLines, hostLines };
}

function errorEvent(message: string, filename: string, lineno: number): Event {
  return Object.assign(new Event('error'), { message, filename, lineno });
}

describe('the logging bridge', () => {
  it('forwards nothing before it is installed, then starts with the user agent', async () => {
    const { bridge, fakeConsole, hostLines } = setUp();
    bridge.log('info', 'early');
    fakeConsole.warn('early warning');
    expect(hostLines).toEqual([]);
    await bridge.initLogging();
    expect(hostLines).toEqual([['info', 'Frontend started (TestKit/1.0)']]);
  });

  it('sends every level once, whichever way the line was written', async () => {
    const { bridge, fakeConsole, consoleLines, hostLines } = setUp();
    await bridge.initLogging();
    hostLines.length = 0;
    consoleLines.length = 0;
    bridge.log('info', 'i');
    bridge.log('warn', 'w');
    bridge.log('error', 'e');
    fakeConsole.error('two', { parts: 2 }, new Error('x'));
    expect(hostLines.slice(0, 3)).toEqual([
      ['info', 'i'],
      ['warn', 'w'],
      ['error', 'e'],
    ]);
    expect(hostLines[3][0]).toBe('error');
    expect(hostLines[3][1]).toMatch(/^two \{"parts":2\} x\n/);
    expect(hostLines).toHaveLength(4);
    // The replaced writers still write, with the caller's own arguments.
    expect(consoleLines.map(([level]) => level)).toEqual(['info', 'warn', 'error', 'error']);
    expect(consoleLines[3][1][1]).toEqual({ parts: 2 });
  });

  it('logs an uncaught error as one error line and a rejection with its reason', async () => {
    const { bridge, target, hostLines } = setUp();
    await bridge.initLogging();
    hostLines.length = 0;
    target.dispatchEvent(errorEvent('x is not defined', 'lumatrope://localhost/main.js', 12));
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: { code: 7 } }));
    expect(hostLines).toEqual([
      ['error', 'Uncaught: x is not defined at lumatrope://localhost/main.js:12'],
      ['error', 'Unhandled rejection: {"code":7}'],
    ]);
  });

  it('hooks the console once however often it is started', async () => {
    const { bridge, fakeConsole, target, hostLines } = setUp();
    await Promise.all([bridge.initLogging(), bridge.initLogging()]);
    await bridge.initLogging();
    hostLines.length = 0;
    fakeConsole.warn('once');
    target.dispatchEvent(errorEvent('boom', 'a.js', 1));
    expect(hostLines).toEqual([
      ['warn', 'once'],
      ['error', 'Uncaught: boom at a.js:1'],
    ]);
  });

  it('never recurses when forwarding writes to the console, and swallows a failing forwarder', async () => {
    let forwards = 0;
    const { bridge, fakeConsole, consoleLines } = setUp({
      forwarder: () => {
        forwards++;
        fakeConsole.error('the host log is gone');
        throw new Error('forwarder broke');
      },
    });
    await bridge.initLogging();
    forwards = 0;
    expect(() => fakeConsole.warn('w')).not.toThrow();
    expect(forwards).toBe(1);
    expect(consoleLines.at(-1)).toEqual(['error', ['the host log is gone']]);
  });

  it('writes and forwards a console line whose value cannot be rendered, without throwing', async () => {
    const { bridge, fakeConsole, target, consoleLines, hostLines } = setUp();
    await bridge.initLogging();
    hostLines.length = 0;
    consoleLines.length = 0;
    const bare: Record<string, unknown> = Object.create(null);
    bare.self = bare;
    expect(() => fakeConsole.error('state', bare)).not.toThrow();
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: bare }));
    expect(consoleLines[0]).toEqual(['error', ['state', bare]]);
    expect(hostLines).toEqual([
      ['error', 'state [object Object]'],
      ['error', 'Unhandled rejection: [object Object]'],
    ]);
  });

  it('cuts a huge line and its location before they are sent, and says how much was left out', async () => {
    const sent: [string, string | undefined][] = [];
    const { bridge, consoleLines } = setUp({ forwarder: (_, text, location) => sent.push([text, location]) });
    await bridge.initLogging();
    sent.length = 0;
    consoleLines.length = 0;
    const huge = 'x'.repeat(10_000_000);
    // A pair of surrogates across the cut is left out whole.
    const paired = 'y'.repeat(65_495) + '😀' + 'z'.repeat(100_000);
    const named = { ['f'.repeat(100_000)]: () => bridge.log('info', huge) };
    named['f'.repeat(100_000)]();
    bridge.log('warn', paired);
    bridge.log('info', 'short');
    const [[text, location], [withPair], [short]] = sent;
    expect(text.length).toBeLessThanOrEqual(65_536);
    expect(text).toBe(`${'x'.repeat(65_496)} … (${10_000_000 - 65_496} characters cut)`);
    expect(location?.length).toBe(256);
    expect(location).toContain('ffff');
    expect(withPair).toBe(`${'y'.repeat(65_495)} … (100002 characters cut)`);
    expect(short).toBe('short');
    expect(consoleLines[0][1][0]).toBe(huge);
  });

  it('keeps lines in the console where there is no host log', async () => {
    const { bridge, target, consoleLines, hostLines } = setUp({ host: false });
    await bridge.initLogging();
    target.dispatchEvent(errorEvent('boom', 'a.js', 3));
    expect(hostLines).toEqual([]);
    expect(consoleLines).toEqual([
      ['info', ['Frontend started (TestKit/1.0)']],
      ['error', ['Uncaught: boom at a.js:3']],
    ]);
  });
});

describe('the page log in the desktop shell', () => {
  const saved = { warn: console.warn, error: console.error, info: console.info };
  afterEach(() => {
    Object.assign(console, saved);
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('sends lines to the host log service at levels 3, 4 and 5, ignoring its failures', async () => {
    const calls: Record<string, unknown>[] = [];
    const bridge = {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        expect(cmd).toBe('plugin:log|log');
        calls.push(args);
        if (args.message === 'refused') throw 'log service down';
        return null;
      },
      listen: async () => () => {},
    };
    Object.assign(console, { info: () => {}, warn: () => {}, error: () => {} });
    vi.stubGlobal('window', Object.assign(new EventTarget(), { __LUMATROPE_HOST__: bridge }));
    vi.resetModules();
    const { initLogging, log } = await import('./logging');
    await initLogging();
    log('info', 'refused');
    log('warn', 'careful');
    log('error', 'broken');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.map((c) => [c.level, c.message])).toEqual([
      [3, expect.stringMatching(/^Frontend started \(/)],
      [3, 'refused'],
      [4, 'careful'],
      [5, 'broken'],
    ]);
    // The location is the caller of `log`, not the bridge itself.
    expect(calls.slice(1).map((c) => String(c.location))).toEqual(Array(3).fill(expect.stringContaining('logging.test.ts')));
  });
});
