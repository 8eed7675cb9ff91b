// Usage signals: the sharing switch, the launch's analytics client and its default payload.
import { pageStorage, readStored, writeStored, type StoredItems } from '../platform/storage';
import { log } from '../platform/logging';
import { isNativeShell, isPluginHost } from '../platform/platform';
import { createAnalyticsClient, type AnalyticsClient, type AnalyticsPayload } from './analyticsClient';
import type { AnalyticsSettings } from './analyticsSettings';
import { appVersion } from './appVersion';

// Set by the page's build (vite.config.ts); null in a build without an analytics service.
declare const __LUMATROPE_ANALYTICS__: AnalyticsSettings | null;

export const telemetryStorageKey = 'lumatrope.telemetry';
export const installIdStorageKey = 'lumatrope.installId';

/** The service's reserved payload keys for the program's version, the platform and the language. */
export const versionPayloadKey = 'appVersion';
export const platformPayloadKey = 'systemPlatform';
export const languagePayloadKey = 'locale';

/** The web view's self-description, read when the client starts. */
export interface TelemetryAgent {
  userAgent: string;
  maxTouchPoints: number;
  language: string;
}

export interface TelemetryEnvironment {
  /** Null where the build names no service: then no client is made and nothing is ever sent. */
  settings: AnalyticsSettings | null;
  /** The page's storage, or undefined where it cannot even be reached. */
  storage(): StoredItems | undefined;
  nativeShell: boolean;
  pluginHost: boolean;
  agent(): TelemetryAgent;
  log(level: 'warn', text: string): void;
}

/** The platform the web view's user agent names; the first matching rule decides. */
export function platformName(userAgent: string, maxTouchPoints: number): string {
  // An iPad asks for desktop pages as a Macintosh; only its touch points give it away.
  if (userAgent.includes('iPad') || userAgent.includes('iPhone')) return 'iOS';
  if (userAgent.includes('Macintosh') && maxTouchPoints > 1) return 'iOS';
  if (userAgent.includes('Windows')) return 'Windows';
  if (userAgent.includes('Mac')) return 'macOS';
  if (userAgent.includes('Linux')) return 'Linux';
  return 'Other';
}

/** A random version-4 UUID; Web Crypto's own generator is missing outside a secure context. */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The install identifier; an absent or empty one is replaced by a new one, kept when it can be. */
export function getInstallId(storage: StoredItems | undefined = pageStorage()): string {
  const stored = readStored(installIdStorageKey, storage);
  if (stored) return stored;
  const id = randomUuid();
  writeStored(installIdStorageKey, id, storage);
  return id;
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export class Telemetry {
  readonly #env: TelemetryEnvironment;
  #enabled = $state(true);
  #client: AnalyticsClient | undefined;
  #defaults: Record<string, string> = {};

  constructor(env: TelemetryEnvironment) {
    this.#env = env;
    // Only "off" turns sharing off: an unreadable store or any other text leaves it on.
    this.#enabled = readStored(telemetryStorageKey, env.storage()) !== 'off';
  }

  /** Whether sharing is on; observable, changed only by `setEnabled`. */
  get enabled(): boolean {
    return this.#enabled;
  }

  /** The Settings dialog offers the switch wherever the page runs. */
  get available(): boolean {
    return true;
  }

  setEnabled(on: boolean): void {
    this.#enabled = on;
    writeStored(telemetryStorageKey, on ? 'on' : 'off', this.#env.storage());
    // The one signal that goes out with sharing off: the service learns that the counts stop here.
    if (!on) this.#send('telemetryDisabled', {});
  }

  /** Starts this launch's client and reports the launch; once per launch, never in a plugin host. */
  start(): void {
    const { settings, pluginHost, nativeShell } = this.#env;
    if (this.#client || pluginHost || !settings) return;
    // Made whether or not sharing is on, so switching it on later in the launch lets signals through.
    this.#client = createAnalyticsClient({
      appId: settings.appId,
      endpoint: settings.endpoint,
      userId: getInstallId(this.#env.storage()),
      sessionId: randomUuid(),
      testMode: false,
    });
    const agent = this.#env.agent();
    const platform = platformName(agent.userAgent, agent.maxTouchPoints);
    this.#defaults = {
      [versionPayloadKey]: appVersion,
      [platformPayloadKey]: nativeShell ? platform : `Web (${platform})`,
      [languagePayloadKey]: agent.language,
      channel: 'release',
    };
    this.signal('appLaunched');
  }

  /** Sends one signal while sharing is on; returns at once, and a failure only reaches the log. */
  signal(name: string, payload: AnalyticsPayload = {}): void {
    if (this.#enabled) this.#send(name, payload);
  }

  #send(name: string, payload: AnalyticsPayload): void {
    const client = this.#client;
    if (!client) return;
    client
      .signal(name, { ...this.#defaults, ...payload })
      .catch((err: unknown) => this.#env.log('warn', `Telemetry signal ${name} failed: ${errorText(err)}`));
  }
}

function pageAgent(): TelemetryAgent {
  if (typeof navigator === 'undefined') return { userAgent: '', maxTouchPoints: 0, language: '' };
  return {
    userAgent: navigator.userAgent,
    maxTouchPoints: navigator.maxTouchPoints ?? 0,
    language: navigator.language,
  };
}

/** The page's one analytics wrapper. */
export const telemetry = new Telemetry({
  settings: typeof __LUMATROPE_ANALYTICS__ === 'undefined' ? null : __LUMATROPE_ANALYTICS__,
  storage: pageStorage,
  nativeShell: isNativeShell,
  pluginHost: isPluginHost,
  agent: pageAgent,
  log,
});

/** What the dialogs call to report a use. */
export function telemetrySignal(name: string, payload: AnalyticsPayload = {}): void {
  telemetry.signal(name, payload);
}
