// The newsletter request against a mocked fetch: what is sent, and the message each answer gives.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { newsletterFormUrl } from './links';
import { isNewsletterAddress, newsletterRefused, newsletterUnreachable, subscribeNewsletter } from './newsletter';

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('isNewsletterAddress', () => {
  it.each([
    ['a@b', false],
    ['a b@c.d', false],
    ['a@b.c.d', true],
    ['a@b.c', true],
    ['  a@b.c  ', true],
    ['a@.c', false],
    ['a@b.', false],
    ['@b.c', false],
    ['a@@b.c', false],
    ['a@b@c.d', false],
    ['a@b .c', false],
    ['', false],
  ])('%j → %s', (address, valid) => {
    expect(isNewsletterAddress(address)).toBe(valid);
  });
});

describe('subscribeNewsletter', () => {
  it('posts the trimmed address as the one form field, asking for JSON', async () => {
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => json(200, { status: 'success' }));
    vi.stubGlobal('fetch', fetchMock);
    await subscribeNewsletter('  someone@mail.example \t');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(newsletterFormUrl);
    expect(init.method).toBe('POST');
    expect(new Headers(init.headers).get('Accept')).toBe('application/json');
    const body = init.body as FormData;
    expect([...body.keys()]).toEqual(['email_address']);
    expect(body.get('email_address')).toBe('someone@mail.example');
  });

  it.each<[string, () => Promise<Response>, string | null]>([
    ['status 200 with a JSON answer', async () => json(200, { status: 'success' }), null],
    ['status 201 with no body', async () => new Response(null, { status: 201 }), null],
    ['status 200 with a body that is not JSON', async () => new Response('<p>thanks</p>', { status: 200 }), null],
    [
      'status 200, "failed", with messages',
      async () => json(200, { status: 'failed', errors: { messages: ['Email address is invalid.', 'Try again.'] } }),
      'Email address is invalid. Try again.',
    ],
    [
      'status 200, "failed", with an empty list',
      async () => json(200, { status: 'failed', errors: { messages: [] } }),
      newsletterRefused,
    ],
    ['status 200, "failed", without errors', async () => json(200, { status: 'failed' }), newsletterRefused],
    ['status 422 with messages', async () => json(422, { errors: { messages: ['Too many signups.'] } }), 'Too many signups.'],
    ['status 500 with a body that is not JSON', async () => new Response('Internal Server Error', { status: 500 }), newsletterRefused],
    ['status 404 with a JSON null', async () => json(404, null), newsletterRefused],
    ['status 400 with messages that are not texts', async () => json(400, { errors: { messages: [{ code: 1 }] } }), newsletterRefused],
    [
      'a request that cannot be made',
      async () => {
        throw new TypeError('Failed to fetch');
      },
      newsletterUnreachable,
    ],
  ])('%s', async (_case, answer, message) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    const outcome = subscribeNewsletter('a@b.c');
    if (message === null) await expect(outcome).resolves.toBeUndefined();
    else await expect(outcome).rejects.toThrow(new Error(message));
  });
});
