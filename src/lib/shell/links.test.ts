// The program's links against the host's opener permission: an address outside it would be refused.
import { describe, expect, it } from 'vitest';
import config from '../../../config/app.json';
import { helpPageUrl, makerSiteUrl, privacyPageUrl, productSiteUrl } from './links';

/** The opener's patterns: a trailing "*" stands for any rest of the address. */
const admitted = (url: string) =>
  config.opener.allowedUrls.some((p) => (p.endsWith('*') ? url.startsWith(p.slice(0, -1)) : url === p));

describe('links', () => {
  it.each([
    ['the product site', productSiteUrl],
    ['the help page', helpPageUrl],
    ['the privacy page', privacyPageUrl],
    ["the maker's site", makerSiteUrl],
  ])('%s is one the opener admits', (_name, url) => {
    expect(admitted(url), url).toBe(true);
  });
});
