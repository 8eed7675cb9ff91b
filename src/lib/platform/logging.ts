// The page's log: console lines, uncaught errors and unhandled rejections, forwarded to the host's log.
import { isNativeShell } from './platform';
import type { LogLevel } from './hostServices';

export type { LogLevel };

/** Sends one line to the host's log; never throws and never reports its own failure. */
export type LogForwarder = (level: LogLevel, text: string, location: string | undefined) => void;

export interface LogConsole {
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface LogEnvironment {
  target: Pick<EventTarget, 'addEventListener'> | undefined;
  console: LogConsole;
  userAgent: string;
  /** Makes the forwarder, or answers undefined where no host log exists (a browser, a plugin host). */
  forwarder(): Promise<LogForwarder | undefined>;
}

// The ways of rendering a value, tried in order until one answers a text. Any of them may throw for a value
// built to resist (a record without a prototype that refers to itself, a proxy whose every trap throws).
const renderings: ((value: unknown) => unknown)[] = [
  (value) => (value instanceof Error ? `${value.message}\n${value.stack ?? ''}` : undefined),
  (value) => (typeof value === 'string' ? value : undefined),
  // JSON.stringify answers undefined (not a text) for undefined and functions.
  (value) => JSON.stringify(value),
  (value) => String(value),
  (value) => Object.prototype.toString.call(value),
];

/**
 * An error as its message, a line break and its stack; a text as it is; anything else as JSON, else as its own
 * text. Never throws: it runs inside console.error, and the log must never fail its caller.
 */
export function formatLogValue(value: unknown): string {
  for (const render of renderings) {
    try {
      const text = render(value);
      if (typeof text === 'string') return text;
    } catch {
      // On to the next way.
    }
  }
  return `[${typeof value} that cannot be shown]`;
}

/** The frame `skip` calls above the caller of this function, as the engine prints it. */
function callerFrame(skip: number): string | undefined {
  const lines = (new Error().stack ?? '').split('\n');
  // V8 starts with the error's own line; WebKit lists the frames only.
  if (lines[0]?.startsWith('Error')) lines.shift();
  const frame = lines[skip + 1]?.trim();
  return frame ? frame.replace(/^at /, '') : undefined;
}

// The host keeps 64 KiB of a line's text and 256 bytes of its location; the rest is cut here, before it is
// sent, so a huge line costs neither the bridge nor the host's main loop. Counted in UTF-16 units, each at
// least one byte, so the host's bound is reached either way, and even escaped for JSON (six characters for
// a control character) the message stays far below the largest call the host takes.
const messageUnits = 65_536;
const locationUnits = 256;

/** The start of `text` in at most `units` UTF-16 units, never half of a surrogate pair. */
function leading(text: string, units: number): string {
  if (text.length <= units) return text;
  const last = text.charCodeAt(units - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? units - 1 : units);
}

/** A line as it is sent to the host: a cut message says how much of it was left out. */
export function cutForHost(text: string, location: string | undefined): [string, string | undefined] {
  const cutLocation = location === undefined ? undefined : leading(location, locationUnits);
  if (text.length <= messageUnits) return [text, cutLocation];
  // Room for the note, so the host (which keeps as many bytes) keeps it too where the text is ASCII.
  const kept = leading(text, messageUnits - 40);
  return [`${kept} … (${text.length - kept.length} characters cut)`, cutLocation];
}

export interface LogBridge {
  initLogging(): Promise<void>;
  log(level: LogLevel, text: string): void;
}

export function createLogBridge(env: LogEnvironment): LogBridge {
  const out = env.console;
  let forwarder: LogForwarder | undefined;
  let installed: Promise<void> | undefined;
  // Set while a line is being forwarded: a forwarder (or bridge) that writes to the console itself
  // must not start another forward, which would recurse.
  let forwarding = false;
  // The location `log` found for the line it is writing, so the console hook need not look again.
  let pendingLocation: string | undefined;

  function forward(level: LogLevel, text: string, location: string | undefined): void {
    if (!forwarder || forwarding) return;
    forwarding = true;
    try {
      forwarder(level, ...cutForHost(text, location));
    } catch {
      // The log must never fail its caller.
    } finally {
      forwarding = false;
    }
  }

  function log(level: LogLevel, text: string): void {
    const location = callerFrame(1);
    pendingLocation = location;
    try {
      out[level](text);
    } finally {
      pendingLocation = undefined;
    }
    // Warnings and errors reach the host through the console hooks, so each line arrives once.
    if (level === 'info') forward('info', text, location);
  }

  function hook(level: 'warn' | 'error'): void {
    const replaced = out[level];
    out[level] = (...args: unknown[]) => {
      replaced.apply(out, args);
      forward(level, args.map(formatLogValue).join(' '), pendingLocation ?? callerFrame(1));
    };
  }

  async function install(): Promise<void> {
    forwarder = await env.forwarder();
    env.target?.addEventListener('error', (event) => {
      const e = event as ErrorEvent;
      log('error', `Uncaught: ${e.message} at ${e.filename}:${e.lineno}`);
    });
    env.target?.addEventListener('unhandledrejection', (event) => {
      log('error', `Unhandled rejection: ${formatLogValue((event as PromiseRejectionEvent).reason)}`);
    });
    hook('error');
    hook('warn');
    log('info', `Frontend started (${env.userAgent})`);
  }

  return {
    // Hooking the console twice would forward every line twice, so every call shares one install.
    initLogging: () => (installed ??= install()),
    log,
  };
}

async function hostForwarder(): Promise<LogForwarder | undefined> {
  if (!isNativeShell) return undefined;
  const { hostLog } = await import('./hostServices');
  return (level, text, location) => {
    hostLog.log(level, text, location).catch(() => {});
  };
}

const pageBridge = createLogBridge({
  target: typeof window === 'undefined' ? undefined : window,
  console,
  userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
  forwarder: hostForwarder,
});

/** Connects the page's log to the host; the start-up awaits it once, before the DSP module loads. */
export const initLogging = pageBridge.initLogging;

/** Writes a line to the console at its level; in the desktop shell it reaches the host log once. */
export const log = pageBridge.log;
