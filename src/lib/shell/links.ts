// The web addresses and names the program shows and opens, set for the build in this one place.
// The host's opener admits only the product site and the maker's site (config/app.json), so a new
// address here needs its site in that list too.

/** The product web site's home page, and the name its links show. */
export const productSiteUrl = 'https://lumatrope.example/';
export const productSiteName = 'lumatrope.example';

/** Pages of the product site. */
export const helpPageUrl = `${productSiteUrl}help/`;
export const privacyPageUrl = `${productSiteUrl}privacy/`;

/** The maker, its web site, and the name that site's links show. */
export const makerName = 'qel';
export const makerSiteUrl = 'https://qel.example/';
export const makerSiteName = 'qel.example';

/** The maker's sign-up form at the newsletter service, which answers in JSON when asked to. */
export const newsletterFormUrl = 'https://app.kit.example/forms/lumatrope/subscriptions';
