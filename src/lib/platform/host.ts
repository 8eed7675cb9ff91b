// The page's calls into the native shell: commands and events over the injected bridge object.

/** What the native shell injects at document start as `window.__LUMATROPE_HOST__`. */
export interface HostBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => void>;
}

function bridge(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const candidate = (window as unknown as { __LUMATROPE_HOST__?: unknown }).__LUMATROPE_HOST__;
  return typeof candidate === 'object' && candidate !== null ? (candidate as HostBridge) : undefined;
}

/**
 * Runs a host command ("midi_inputs", or a service's "plugin:<service>|<command>") and answers its
 * JSON result. A failure rejects with the host's own error text, unchanged, so callers can show it.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = bridge();
  if (!host) return Promise.reject(new Error(`The desktop host isn’t available here (${cmd})`));
  try {
    return host.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    // A bridge that throws instead of rejecting still gives the caller one rejected promise.
    return Promise.reject(e);
  }
}

/** Listens for a host event ("midi", window focus); answers the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (event: { payload: T }) => void): Promise<() => void> {
  const host = bridge();
  if (!host) return Promise.reject(new Error(`The desktop host isn’t available here (${event})`));
  try {
    return host.listen(event, handler as (event: { payload: unknown }) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}
