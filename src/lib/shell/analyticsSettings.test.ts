// The release build's analytics settings: a working pair, none at all, or a build that stops.
import { describe, expect, it } from 'vitest';
import { analyticsSettings } from './analyticsSettings';

const appId = '0F3C1A52-7B9E-4D21-8C6A-2E5B9D0A4F17';

describe('analyticsSettings', () => {
  it.each([
    ['neither set', undefined, undefined, null],
    ['both empty', ' ', '', null],
    ['a server', 'https://signals.example', appId, { endpoint: 'https://signals.example/v2/namespace/com.qel/', appId }],
    [
      'a server with a port and a slash',
      'https://signals.example:8443/',
      appId,
      { endpoint: 'https://signals.example:8443/v2/namespace/com.qel/', appId },
    ],
  ])('%s', (_name, server, id, expected) => {
    expect(analyticsSettings(server, id)).toEqual(expected);
  });

  it.each([
    ['a server without an identifier', 'https://signals.example', '', /set together or not at all/],
    ['an identifier without a server', '', appId, /set together or not at all/],
    ['no address', 'signals.example', appId, /is not an address/],
    ['plain http', 'http://signals.example', appId, /must be an https:\/\/ address/],
    ['a path', 'https://signals.example/v2/namespace/com.qel/', appId, /must name the server only/],
    ['credentials', 'https://user:pw@signals.example', appId, /^LUMATROPE_ANALYTICS_SERVER must not carry a user name or password$/],
    ['a lower-case identifier', 'https://signals.example', appId.toLowerCase(), /must be an upper-case UUID/],
    ['a short identifier', 'https://signals.example', appId.slice(1), /must be an upper-case UUID/],
  ])('%s stops the build', (_name, server, id, message) => {
    expect(() => analyticsSettings(server, id)).toThrow(message);
  });
});
