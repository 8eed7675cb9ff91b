// The newsletter sign-up: the address check and the one request to the newsletter service's form.
import { newsletterFormUrl } from './links';

export const newsletterUnreachable = 'Couldn’t reach the newsletter service. Check your connection and try again.';
export const newsletterRefused = 'The signup didn’t go through. Check the address and try again.';

// Something without blanks or "@", "@", then a domain with a dot somewhere after the "@".
const addressPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Whether the address, without the blanks around it, looks like one a mail can reach. */
export function isNewsletterAddress(address: string): boolean {
  return addressPattern.test(address.trim());
}

/** The service's own error texts in an answer, joined; empty when it gave none. */
function serviceMessages(answer: unknown): string {
  const errors = (answer as { errors?: unknown } | null)?.errors;
  const messages = (errors as { messages?: unknown } | null | undefined)?.messages;
  if (!Array.isArray(messages)) return '';
  return messages.filter((m): m is string => typeof m === 'string').join(' ');
}

/**
 * Posts the address, trimmed, to the newsletter form. Resolves when the service took it (it then
 * sends its confirmation mail); otherwise throws an error whose message is meant for the user.
 */
export async function subscribeNewsletter(address: string): Promise<void> {
  const body = new FormData();
  body.append('email_address', address.trim());
  let response: Response;
  try {
    response = await fetch(newsletterFormUrl, { method: 'POST', headers: { Accept: 'application/json' }, body });
  } catch {
    throw new Error(newsletterUnreachable);
  }
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    // An error page in HTML says no more than an empty answer.
    answer = {};
  }
  const failed = typeof answer === 'object' && answer !== null && (answer as { status?: unknown }).status === 'failed';
  if (!response.ok || failed) throw new Error(serviceMessages(answer) || newsletterRefused);
}
