// The analytics wrapper against a mocked fetch: what reaches the service, and when nothing does.
import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { sha256Hex } from './analyticsClient';
import {
  installIdStorageKey,
  getInstallId,
  platformName,
  Telemetry,
  telemetryStorageKey,
  type TelemetryEnvironment,
} from './telemetry.svelte';
import type { StoredItems } from '../platform/storage';

const settings = { endpoint: 'https://signals.test/v2/namespace/com.qel/', appId: '0F3C1A52-7B9E-4D21-8C6A-2E5B9D0A4F17' };
const linuxAgent = { userAgent: 'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15', maxTouchPoints: 0, language: 'de-AT' };
const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

class MemoryStorage implements StoredItems {
  readonly items = new Map<string, string>();
  failReads = false;
  failWrites = false;
  getItem(key: string): string | null {
    if (this.failReads) throw new Error('storage is blocked');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('quota exceeded');
    this.items.set(key, value);
  }
}

interface Posted {
  url: string;
  init: RequestInit;
  records: Record<string, unknown>[];
}

let fetchMock: Mock<(url: string, init: RequestInit) => Promise<Response>>;

function posted(): Posted[] {
  return fetchMock.mock.calls.map(([url, init]) => ({
    url,
    init,
    records: JSON.parse(String(init.body)),
  }));
}

function sentTypes(): string[] {
  return posted().map((p) => String(p.records[0].type));
}

// Every post of a client waits on one digest, so once n requests were made, every signal sent
// before the n-th has been made too. With nothing expected, waiting out a digest of our own is
// the best that can be done; the cases then also show that no client was made.
async function settle(count: number): Promise<void> {
  // The digest runs on Node's thread pool, which a loaded machine can hold up for well over
  // waitFor's default second; the test's own five seconds stay the limit.
  if (count > 0) await vi.waitFor(() => expect(fetchMock.mock.calls.length).toBeGreaterThanOrEqual(count), { timeout: 4500 });
  await sha256Hex('settle');
  await new Promise((resolve) => setTimeout(resolve, 0));
}

function environment(storage: MemoryStorage, overrides: Partial<TelemetryEnvironment> = {}): TelemetryEnvironment {
  return {
    settings,
    storage: () => storage,
    nativeShell: true,
    pluginHost: false,
    agent: () => linuxAgent,
    log: vi.fn(),
    ...overrides,
  };
}

beforeEach(() => {
  fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(null, { status: 202 }));
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => vi.unstubAllGlobals());

interface Case {
  name: string;
  stored?: Record<string, string>;
  env?: Partial<TelemetryEnvironment>;
  steps(t: Telemetry): void;
  /** Each post's signal and the payload entries it must carry. */
  expected: [string, Record<string, string>?][];
  /** The stored switch afterwards, when the case is about it. */
  storedSwitch?: string;
}

const defaults = { appVersion: '1.0.1', systemPlatform: 'Linux', locale: 'de-AT', channel: 'release' };

const cases: Case[] = [
  {
    name: 'sharing on: the launch goes out with the default payload',
    steps: (t) => t.start(),
    expected: [['appLaunched', defaults]],
  },
  {
    name: '"off" stored: start and switching on send nothing, the next signal goes out',
    stored: { [telemetryStorageKey]: 'off' },
    steps: (t) => {
      t.start();
      t.setEnabled(true);
      t.signal('libraryFolderAdded');
    },
    expected: [['libraryFolderAdded', defaults]],
    storedSwitch: 'on',
  },
  {
    name: 'any stored text but "off" counts as on',
    stored: { [telemetryStorageKey]: 'OFF' },
    steps: (t) => t.start(),
    expected: [['appLaunched']],
  },
  {
    name: 'switching off sends telemetryDisabled with the defaults, then nothing more',
    steps: (t) => {
      t.start();
      t.setEnabled(false);
      t.signal('tableExported', { target: 'serum' });
      t.signal('deviceAdded', { device: 'swn' });
    },
    expected: [['appLaunched'], ['telemetryDisabled', defaults]],
    storedSwitch: 'off',
  },
  {
    name: 'before start every signal is dropped, telemetryDisabled included',
    steps: (t) => {
      t.signal('tableBuilt', { frames: 64 });
      t.setEnabled(false);
      t.setEnabled(true);
      t.start();
      t.signal('deviceAdded', { device: 'swn' });
    },
    expected: [['appLaunched'], ['deviceAdded', { device: 'swn' }]],
    storedSwitch: 'on',
  },
  {
    name: 'inside a plugin host nothing is ever sent',
    env: { pluginHost: true },
    steps: (t) => {
      t.start();
      t.signal('tableBuilt');
      t.setEnabled(false);
    },
    expected: [],
    storedSwitch: 'off',
  },
  {
    name: 'a build without a service sends nothing',
    env: { settings: null },
    steps: (t) => {
      t.start();
      t.signal('tableBuilt');
      t.setEnabled(false);
    },
    expected: [],
  },
  {
    name: 'a caller’s channel wins for its own signal only',
    steps: (t) => {
      t.start();
      t.signal('tableBuilt', { channel: 'beta', frames: 64 });
      t.signal('deviceAdded');
    },
    expected: [
      ['appLaunched', { channel: 'release' }],
      ['tableBuilt', { ...defaults, channel: 'beta', frames: '64' }],
      ['deviceAdded', { channel: 'release' }],
    ],
  },
  {
    name: 'every payload value arrives as text',
    steps: (t) => {
      t.start();
      t.signal('morphCreated', { sources: 3, spectral: true, shape: { cols: 2, rows: 4 }, roles: 'x,y' });
    },
    expected: [['appLaunched'], ['morphCreated', { sources: '3', spectral: 'true', shape: '{"cols":2,"rows":4}', roles: 'x,y' }]],
  },
  {
    name: 'an empty stored install identifier is replaced',
    stored: { [installIdStorageKey]: '' },
    steps: (t) => t.start(),
    expected: [['appLaunched']],
  },
  {
    name: 'outside the native shell the platform is named as the web',
    env: {
      nativeShell: false,
      agent: () => ({ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', maxTouchPoints: 0, language: 'en-GB' }),
    },
    steps: (t) => t.start(),
    expected: [['appLaunched', { systemPlatform: 'Web (Windows)', locale: 'en-GB' }]],
  },
];

describe('telemetry', () => {
  it.each(cases)('$name', async ({ stored, env, steps, expected, storedSwitch }) => {
    const storage = new MemoryStorage();
    for (const [key, value] of Object.entries(stored ?? {})) storage.items.set(key, value);
    const t = new Telemetry(environment(storage, env));

    steps(t);
    await settle(expected.length);

    expect(sentTypes()).toEqual(expected.map(([type]) => type));
    if (storedSwitch !== undefined) expect(storage.items.get(telemetryStorageKey)).toBe(storedSwitch);
    const installId = storage.items.get(installIdStorageKey);
    if (expected.length === 0) {
      // No client was made, so no install identifier either.
      expect(installId).toBeUndefined();
      return;
    }
    expect(installId).toMatch(uuidPattern);
    const digest = createHash('sha256').update(installId!).digest('hex');
    const sessions = new Set<unknown>();
    posted().forEach(({ url, init, records }, i) => {
      expect(url).toBe(settings.endpoint);
      expect(init.method).toBe('POST');
      expect(new Headers(init.headers).get('content-type')).toBe('application/json');
      expect(records).toHaveLength(1);
      const [record] = records;
      expect(record).toMatchObject({ appID: settings.appId, clientUser: digest, isTestMode: 'false' });
      expect(String(init.body)).not.toContain(installId);
      expect(record.payload).toMatchObject(expected[i][1] ?? {});
      for (const value of Object.values(record.payload as object)) expect(typeof value).toBe('string');
      sessions.add(record.sessionID);
    });
    // One launch, one identifier of its own.
    expect(sessions.size).toBe(1);
    const [session] = sessions;
    expect(session).toMatch(uuidPattern);
    expect(session).not.toBe(installId);
  });

  it('a new launch keeps the install identifier and gets a new launch identifier', async () => {
    const storage = new MemoryStorage();
    new Telemetry(environment(storage)).start();
    new Telemetry(environment(storage)).start();
    await settle(2);
    const [first, second] = posted().map((p) => p.records[0]);
    expect(second.clientUser).toBe(first.clientUser);
    expect(second.sessionID).not.toBe(first.sessionID);
  });

  it('storage that can be neither read nor written leaves sharing on for the launch', async () => {
    const storage = new MemoryStorage();
    storage.failReads = true;
    storage.failWrites = true;
    const t = new Telemetry(environment(storage));
    expect(t.enabled).toBe(true);
    t.start();
    t.setEnabled(false);
    expect(t.enabled).toBe(false);
    t.signal('tableBuilt');
    await settle(2);
    expect(sentTypes()).toEqual(['appLaunched', 'telemetryDisabled']);
  });
});

describe('failures reach the log only', () => {
  it.each([
    [
      'a network failure',
      () => Promise.reject(new TypeError('Failed to fetch')),
      'Telemetry signal tableBuilt failed: Failed to fetch',
    ],
    ['a rejection that is no error', () => Promise.reject('offline'), 'Telemetry signal tableBuilt failed: offline'],
    ['an error status', async () => new Response('busy', { status: 503 }), undefined],
  ])('%s', async (_name, answer, warning) => {
    const log = vi.fn();
    const t = new Telemetry(environment(new MemoryStorage(), { log }));
    t.start();
    await settle(1);
    fetchMock.mockImplementation(answer);
    expect(() => t.signal('tableBuilt', { frames: 8 })).not.toThrow();
    await settle(2);
    expect(log.mock.calls).toEqual(warning ? [['warn', warning]] : []);
  });

  it('a payload that cannot be written as text fails that signal alone', async () => {
    const log = vi.fn();
    const t = new Telemetry(environment(new MemoryStorage(), { log }));
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    t.start();
    t.signal('morphCreated', { grid: loop });
    t.signal('deviceAdded');
    await settle(2);
    expect(sentTypes()).toEqual(['appLaunched', 'deviceAdded']);
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0][0]).toBe('warn');
    expect(log.mock.calls[0][1]).toMatch(/^Telemetry signal morphCreated failed: .*circular/i);
  });
});

describe('getInstallId', () => {
  it.each([
    ['nothing stored', undefined, false],
    ['an empty value', '', false],
    ['a kept identifier', '6c1e2d4a-0b7f-4e38-9a51-d2c3b4a59e10', true],
  ])('%s', (_name, stored, kept) => {
    const storage = new MemoryStorage();
    if (stored !== undefined) storage.items.set(installIdStorageKey, stored);
    const id = getInstallId(storage);
    if (kept) expect(id).toBe(stored);
    else expect(id).toMatch(uuidPattern);
    expect(storage.items.get(installIdStorageKey)).toBe(id);
  });

  it('unreadable storage gives a new identifier each time, and a failed write is ignored', () => {
    const storage = new MemoryStorage();
    storage.failReads = true;
    storage.failWrites = true;
    const first = getInstallId(storage);
    expect(first).toMatch(uuidPattern);
    expect(getInstallId(storage)).not.toBe(first);
  });
});

describe('platformName', () => {
  const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15';
  it.each([
    ['an iPad', 'Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148', 5, 'iOS'],
    ['an iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15', 5, 'iOS'],
    ['an iPad asking for the desktop page', mac, 5, 'iOS'],
    ['a Mac with one touch point', mac, 1, 'macOS'],
    ['a Mac', mac, 0, 'macOS'],
    ['Windows with a touch screen', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0', 10, 'Windows'],
    ['the desktop web view on Linux', 'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 0, 'Linux'],
    ['Android', 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/124.0 Mobile', 5, 'Linux'],
    ['ChromeOS', 'Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/124.0', 0, 'Other'],
    ['no user agent', '', 0, 'Other'],
  ])('%s', (_name, userAgent, touchPoints, expected) => {
    expect(platformName(userAgent, touchPoints)).toBe(expected);
  });
});
