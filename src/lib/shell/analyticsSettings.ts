// The usage-analytics service's build settings: its server and the application identifier it issued.

/** The maker's namespace on the service; the endpoint is this path on the server. */
export const analyticsNamespacePath = '/v2/namespace/com.qel/';

/** The build's environment variables that carry the settings (read by the page's build). */
export const analyticsServerVariable = 'LUMATROPE_ANALYTICS_SERVER';
export const analyticsAppIdVariable = 'LUMATROPE_ANALYTICS_APP_ID';

export interface AnalyticsSettings {
  /** The address every signal is posted to. */
  endpoint: string;
  /** The service's identifier for the program: an upper-case UUID. */
  appId: string;
}

const upperCaseUuid = /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/;

/**
 * Checks a build's settings. Neither set gives no settings: a build that never reports. A setting
 * that cannot work stops the build rather than leaving a release that silently reports nothing.
 */
export function analyticsSettings(server: string | undefined, appId: string | undefined): AnalyticsSettings | null {
  const serverText = (server ?? '').trim();
  const id = (appId ?? '').trim();
  if (serverText === '' && id === '') return null;
  if (serverText === '' || id === '') {
    throw new Error(`${analyticsServerVariable} and ${analyticsAppIdVariable} are set together or not at all`);
  }
  let url: URL;
  try {
    url = new URL(serverText);
  } catch {
    throw new Error(`${analyticsServerVariable} “${serverText}” is not an address`);
  }
  // Named before anything echoes the address into the build's output.
  if (url.username || url.password) {
    throw new Error(`${analyticsServerVariable} must not carry a user name or password`);
  }
  // The install's digest and the usage counts go nowhere in the clear.
  if (url.protocol !== 'https:') {
    throw new Error(`${analyticsServerVariable} “${serverText}” must be an https:// address`);
  }
  if ((url.pathname !== '/' && url.pathname !== '') || url.search || url.hash) {
    // A query may hold a token, so the text is not repeated.
    throw new Error(`${analyticsServerVariable} must name the server only (https://host or https://host:port)`);
  }
  if (!upperCaseUuid.test(id)) {
    throw new Error(`${analyticsAppIdVariable} “${id}” must be an upper-case UUID (36 characters)`);
  }
  return { endpoint: `${url.origin}${analyticsNamespacePath}`, appId: id };
}
