// The usage-analytics client: one JSON POST per signal to the service's endpoint, never retried.

/** A signal's payload as its senders give it; the values are sent as text. */
export type AnalyticsPayload = Readonly<Record<string, unknown>>;

export interface AnalyticsClientOptions {
  appId: string;
  endpoint: string;
  /** The install identifier. It leaves the machine only as its SHA-256 digest. */
  userId: string;
  /** The launch's own identifier. */
  sessionId: string;
  testMode: boolean;
}

/** The record the service receives for one signal; every value is text. */
export interface AnalyticsRecord {
  appID: string;
  clientUser: string;
  sessionID: string;
  type: string;
  isTestMode: string;
  clientName: string;
  clientVersion: string;
  payload: Record<string, string>;
}

export interface AnalyticsClient {
  /** Posts one signal. Settles once the request was answered, whatever its status; rejects when
   *  the record could not be built or the request not made. */
  signal(type: string, payload: AnalyticsPayload): Promise<void>;
}

export const analyticsClientName = 'lumatrope-analytics';
export const analyticsClientVersion = '1.0.0';

/** A payload value as the service stores it: texts as they are, numbers and booleans in their
 *  usual text form, records and lists as JSON text. */
export function payloadText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) {
    // JSON.stringify answers undefined (not a text) for a record whose toJSON gives nothing.
    return JSON.stringify(value) ?? String(value);
  }
  return String(value);
}

/** The lower-case hexadecimal SHA-256 digest of a text's UTF-8 bytes. */
export async function sha256Hex(text: string): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  // Web Crypto exists only in a secure context (the desktop scheme, https, localhost).
  if (!subtle) throw new Error('SHA-256 is not available outside a secure context');
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

export function createAnalyticsClient(options: AnalyticsClientOptions): AnalyticsClient {
  // One digest for the launch. Every post waits on this same promise, so they go out in the order
  // they were sent.
  let clientUser: Promise<string> | undefined;

  return {
    async signal(type, payload) {
      const texts: Record<string, string> = {};
      for (const [key, value] of Object.entries(payload)) texts[key] = payloadText(value);
      clientUser ??= sha256Hex(options.userId);
      const record: AnalyticsRecord = {
        appID: options.appId,
        clientUser: await clientUser,
        sessionID: options.sessionId,
        type,
        isTestMode: String(options.testMode),
        clientName: analyticsClientName,
        clientVersion: analyticsClientVersion,
        payload: texts,
      };
      // The answer is not read: an error status is the service's business, not the program's.
      await fetch(options.endpoint, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify([record]),
      });
    },
  };
}
