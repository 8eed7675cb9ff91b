// The header's New and Help menus and the shell's dialogs, driven in the workspace as a person would.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page, Route } from 'playwright-core';
import { clmChunk, floatWav } from '../../src/lib/importing/testFiles';
import { newsletterFormUrl } from '../../src/lib/shell/links';
import { newContext, painted, poll, statusShown, useBrowserSite } from './harness';

declare global {
  interface Window {
    __calls: { cmd: string; args: Record<string, unknown> }[];
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

type Mode = 'browser' | 'native' | 'plugin';

const bridges: Record<Mode, string> = {
  browser: '',
  native: `window.__calls = [];
    window.__LUMATROPE_HOST__ = {
      invoke: async (cmd, args) => { window.__calls.push({ cmd, args }); return null; },
      listen: async () => () => {},
    };`,
  plugin: `window.__LUMATROPE_PLUGIN__ = true;
    window.ipc = { postMessage: () => {} };`,
};

async function open(mode: Mode = 'browser', init?: string) {
  context = await newContext(env.browser, { viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (bridges[mode]) await page.addInitScript(bridges[mode]);
  if (init) await page.addInitScript(init);
  await page.goto(env.url);
  await page.locator('.centre').getByText('64 frames').waitFor();
  return { page, errors };
}

const header = (page: Page) => page.locator('header.top');
const newButton = (page: Page) => header(page).getByRole('button', { name: 'New', exact: true });
const helpButton = (page: Page) => header(page).getByRole('button', { name: 'Help and about' });
const menu = (page: Page, name: string) => page.getByRole('menu', { name });
const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });
const expanded = (button: ReturnType<typeof newButton>) => button.getAttribute('aria-expanded');

/** A press on the table area, outside every menu. */
const pressOutside = (page: Page) => page.locator('.centre').click({ position: { x: 300, y: 200 } });

/** Holds the page's thread for a while from its next task: input sent meanwhile waits for it, as on a busy page. */
const busyFromNextTask = (page: Page) =>
  page.evaluate(() => {
    setTimeout(() => {
      const end = performance.now() + 150;
      while (performance.now() < end);
    }, 0);
  });

describe('the file chooser', () => {
  it('opens on every press of each door to it, the page busy at each', async () => {
    const { page, errors } = await open();
    // Each door's last step comes right after the wait for the chooser is made, the way a test (or a script) opens it.
    const fromMenu = (name: string) => ({
      before: () => newButton(page).click(),
      open: () => menu(page, 'New').getByRole('menuitem', { name }).click(),
    });
    const doors: { name: string; before?: () => Promise<void>; open: () => Promise<void>; picks: boolean }[] = [
      { name: 'Ctrl+O', open: () => page.keyboard.press('Control+o'), picks: true },
      { name: 'Wavetable file', ...fromMenu('Wavetable file'), picks: true },
      { name: 'Image', ...fromMenu('Image'), picks: false },
      { name: 'Sample', ...fromMenu('Sample'), picks: false },
    ];
    const table = Buffer.from(
      floatWav(
        Float32Array.from({ length: 2 * 2048 }, (_, i) => Math.sin(i / 30)),
        [clmChunk(2048)],
      ),
    );
    for (let round = 1; round <= 5; round++) {
      for (const door of doors) {
        await door.before?.();
        await busyFromNextTask(page);
        const chooser = page.waitForEvent('filechooser').catch(() => undefined);
        await door.open();
        const picker = await chooser;
        expect(picker, `${door.name}, round ${round}: no chooser`).toBeDefined();
        // A wavetable is picked, so the page is busy importing before the next door; the others are cancelled.
        if (!door.picks) {
          await picker!.setFiles([]);
          continue;
        }
        const name = `${door.name} ${round}.wav`;
        await picker!.setFiles({ name, mimeType: 'audio/wav', buffer: table });
        await statusShown(page, `Loaded ${name}`);
      }
    }
    expect(errors).toEqual([]);
  });
});

describe('the New menu', () => {
  it('lists its entries with their hints, and closes on Escape and on a press outside', async () => {
    const { page, errors } = await open();
    const button = newButton(page);
    expect(await button.getAttribute('title')).toBe('Start a new table: classic, built, from a sample, an image or a wavetable file');
    expect(await button.getAttribute('aria-haspopup')).toBe('menu');
    expect(await expanded(button)).toBe('false');

    await button.click();
    expect(await expanded(button)).toBe('true');
    const items = menu(page, 'New').getByRole('menuitem');
    expect(await items.evaluateAll((els) => els.map((e) => [e.getAttribute('aria-label'), e.getAttribute('title')]))).toEqual([
      ['Empty table', 'The classic morph: sine → triangle → saw → square → pulse, 64 frames'],
      ['Build table', 'Sweep one shape into a row, grid or volume'],
      ['Sample', 'Cycles or snapshots taken across a recording (WAV, AIFF, MP3, FLAC…)'],
      ['Wavetable file', 'A Serum-style or wt3d WAV, or a Surge .wt (⌘O)'],
      ['Image', 'Brightness read as a depth map (PNG, JPEG, WebP…)'],
      ['Morph between tables', 'Two or more images or tables as layers of a volume, morphed through the layers between'],
    ]);
    await menu(page, 'New').getByRole('group', { name: 'From a file' }).waitFor();

    await page.keyboard.press('Escape');
    expect(await menu(page, 'New').count()).toBe(0);
    expect(await expanded(button)).toBe('false');
    expect(await button.evaluate((b) => b === document.activeElement)).toBe(true);

    // The button toggles, and a press elsewhere closes.
    await button.click();
    await button.click();
    expect(await menu(page, 'New').count()).toBe(0);
    await button.click();
    await pressOutside(page);
    expect(await menu(page, 'New').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('stays open through the press that brings the window back, and closes on the next', async () => {
    const { page } = await open();
    await newButton(page).click();
    await page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      window.dispatchEvent(new Event('focus'));
    });
    await pressOutside(page);
    await menu(page, 'New').waitFor();
    await pressOutside(page);
    expect(await menu(page, 'New').count()).toBe(0);
  });

  it('“Empty table” starts a fresh classic table, keeping the renamed one as a draft', async () => {
    const { page } = await open();
    const name = page.getByRole('textbox', { name: 'Table name' });
    await name.fill('Mine');
    await newButton(page).click();
    await menu(page, 'New').getByRole('menuitem', { name: 'Empty table' }).click();
    expect(await menu(page, 'New').count()).toBe(0);
    await poll(() => name.inputValue()).toBe('Untitled');
    expect(await page.locator('.centre').getByText('64 frames').count()).toBe(1);
  });

  it('“Wavetable file” picks several files and imports them', async () => {
    const { page } = await open();
    await newButton(page).click();
    const chooser = page.waitForEvent('filechooser');
    await menu(page, 'New').getByRole('menuitem', { name: 'Wavetable file' }).click();
    const picker = await chooser;
    expect(picker.isMultiple()).toBe(true);
    const bytes = floatWav(
      Float32Array.from({ length: 3 * 2048 }, (_, i) => Math.sin(i / 30)),
      [clmChunk(2048)],
    );
    await picker.setFiles({ name: 'three.wav', mimeType: 'audio/wav', buffer: Buffer.from(bytes) });
    await statusShown(page, 'Loaded three.wav');
    expect(await page.locator('.centre').getByText('3 frames').count()).toBe(1);
  });
});

describe('the Help menu', () => {
  it('lists help, the newsletter and About, and closes on Escape and on a press outside', async () => {
    const { page, errors } = await open();
    const button = helpButton(page);
    expect(await button.getAttribute('title')).toBe('Help, the newsletter, and about Lumatrope');
    await button.click();
    const items = menu(page, 'Help').getByRole('menuitem');
    expect(await items.evaluateAll((els) => els.map((e) => [e.getAttribute('aria-label'), e.getAttribute('title')]))).toEqual([
      ['Help', 'Guides and answers on lumatrope.example'],
      ['Join the newsletter', 'Very occasional news about Lumatrope'],
      ['About Lumatrope', 'Version, copyright and who makes it'],
    ]);
    expect(await menu(page, 'Help').getByRole('separator').count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(await menu(page, 'Help').count()).toBe(0);
    await button.click();
    await pressOutside(page);
    expect(await menu(page, 'Help').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('opens the help page in a new tab in a plain browser', async () => {
    const { page } = await open();
    await context!.route('https://lumatrope.example/**', (route) => route.fulfill({ body: 'help', contentType: 'text/html' }));
    await helpButton(page).click();
    const tab = context!.waitForEvent('page');
    await menu(page, 'Help').getByRole('menuitem', { name: 'Help' }).click();
    expect((await tab).url()).toBe('https://lumatrope.example/help/');
    expect(await menu(page, 'Help').count()).toBe(0);
    // The program's window stays as it was.
    expect(await page.evaluate(() => window.opener)).toBe(null);
  });

  it('hands the links to the host’s opener in the desktop shell', async () => {
    const { page } = await open('native');
    await helpButton(page).click();
    await menu(page, 'Help').getByRole('menuitem', { name: 'Help' }).click();
    await helpButton(page).click();
    await menu(page, 'Help').getByRole('menuitem', { name: 'About Lumatrope' }).click();
    const about = dialog(page, 'About Lumatrope');
    await about.getByRole('button', { name: 'Privacy' }).click();
    await about.getByRole('button', { name: 'qel', exact: true }).click();
    await poll(() =>
      page.evaluate(() => window.__calls.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args.url)),
    ).toEqual(['https://lumatrope.example/help/', 'https://lumatrope.example/privacy/', 'https://qel.example/']);
  });

  it('is left out inside a plugin host', async () => {
    const { page } = await open('plugin');
    await newButton(page).waitFor();
    expect(await helpButton(page).count()).toBe(0);
  });
});

describe('About', () => {
  it('shows the program, its version and maker, and closes with Done or Escape', async () => {
    const { page } = await open();
    await helpButton(page).click();
    await menu(page, 'Help').getByRole('menuitem', { name: 'About Lumatrope' }).click();
    const about = dialog(page, 'About Lumatrope');
    await about.getByRole('heading', { name: 'Lumatrope', exact: true }).waitFor();
    await about.getByText('Version 1.0.1').waitFor();
    await about.getByText('A wavetable builder for synths and hardware.').waitFor();
    expect(await about.locator('img').evaluate((img: HTMLImageElement) => [img.naturalWidth > 0, img.alt, img.width])).toEqual([
      true,
      '',
      72,
    ]);
    for (const name of ['lumatrope.example', 'qel.example', 'Privacy']) await about.getByRole('button', { name }).waitFor();
    await page.keyboard.press('Escape');
    expect(await about.count()).toBe(0);
    await helpButton(page).click();
    await menu(page, 'Help').getByRole('menuitem', { name: 'About Lumatrope' }).click();
    await about.getByRole('button', { name: 'Done' }).click();
    expect(await about.count()).toBe(0);
  });
});

describe('the newsletter', () => {
  /** Answers the sign-up form as the route says, recording each posted address. */
  async function serveForm(answer: (route: Route) => Promise<void>) {
    const posted: string[] = [];
    await context!.route(newsletterFormUrl, async (route) => {
      const body = route.request().postData() ?? '';
      posted.push(/name="email_address"\r\n\r\n([^\r]*)/.exec(body)?.[1] ?? `(no field in ${body})`);
      await answer(route);
    });
    return posted;
  }

  const cors = { 'Access-Control-Allow-Origin': '*' };
  const reply = (status: number, body: unknown) => (route: Route) =>
    route.fulfill({ status, headers: cors, contentType: 'application/json', body: JSON.stringify(body) });

  async function openNewsletter(page: Page) {
    await helpButton(page).click();
    await menu(page, 'Help').getByRole('menuitem', { name: 'Join the newsletter' }).click();
    return dialog(page, 'Join the newsletter');
  }

  it('keeps Subscribe off until the address has a dot after the “@”, and Enter sends nothing until then', async () => {
    const { page } = await open();
    const posted = await serveForm(reply(200, { status: 'success' }));
    const box = await openNewsletter(page);
    const field = box.getByRole('textbox', { name: 'Email address' });
    expect(await field.evaluate((f) => f === document.activeElement)).toBe(true);
    const subscribe = box.getByRole('button', { name: 'Subscribe' });
    await field.fill('me@example');
    expect(await subscribe.isDisabled()).toBe(true);
    await field.press('Enter');
    await field.fill('  me@mail.example ');
    expect(await subscribe.isDisabled()).toBe(false);
    await field.press('Enter');
    await box.getByText('Thanks! Check your email for a message from us, and click the link in it to confirm.').waitFor();
    expect(posted).toEqual(['me@mail.example']);
    await box.getByRole('button', { name: 'Done' }).click();
    expect(await box.count()).toBe(0);
  });

  it('shows the service’s messages, keeps the address, and signs up on a second try', async () => {
    const { page } = await open();
    let answers = [
      reply(200, { status: 'failed', errors: { messages: ['Email is on the block list.', 'Use another.'] } }),
      reply(500, {}),
    ];
    const posted = await serveForm((route) => answers.shift()?.(route) ?? reply(200, { status: 'success' })(route));
    const box = await openNewsletter(page);
    const field = box.getByRole('textbox', { name: 'Email address' });
    await field.fill('me@mail.example');
    await box.getByRole('button', { name: 'Subscribe' }).click();
    await box.getByRole('alert').getByText('Email is on the block list. Use another.').waitFor();
    expect(await field.inputValue()).toBe('me@mail.example');
    await box.getByRole('button', { name: 'Subscribe' }).click();
    await box.getByRole('alert').getByText('The signup didn’t go through. Check the address and try again.').waitFor();
    answers = [];
    await box.getByRole('button', { name: 'Subscribe' }).click();
    await box.getByText(/^Thanks!/).waitFor();
    expect(posted).toHaveLength(3);
  });

  it('says “Subscribing” while the request runs; closed meanwhile, it opens again empty and idle', async () => {
    const { page, errors } = await open();
    let release = () => {};
    const held = new Promise<void>((ok) => (release = ok));
    let answered = () => {};
    const lateAnswer = new Promise<void>((ok) => (answered = ok));
    await serveForm(async (route) => {
      await held;
      await reply(200, { status: 'failed', errors: { messages: ['Late.'] } })(route).finally(answered);
    });
    let box = await openNewsletter(page);
    await box.getByRole('textbox', { name: 'Email address' }).fill('me@mail.example');
    await box.getByRole('button', { name: 'Subscribe' }).click();
    const sending = box.getByRole('button', { name: 'Subscribing' });
    expect(await sending.isDisabled()).toBe(true);
    await box.getByRole('button', { name: 'Cancel' }).click();
    release();
    box = await openNewsletter(page);
    // The late answer has reached the page and been handled before the box is looked at.
    await lateAnswer;
    await painted(page);
    expect(await box.getByRole('textbox', { name: 'Email address' }).inputValue()).toBe('');
    expect(await box.getByRole('alert').count()).toBe(0);
    expect(await box.getByRole('button', { name: 'Subscribe' }).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    expect(await box.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('says so when the service cannot be reached', async () => {
    const { page } = await open();
    await serveForm((route) => route.abort('internetdisconnected'));
    const box = await openNewsletter(page);
    await box.getByRole('textbox', { name: 'Email address' }).fill('me@mail.example');
    await box.getByRole('button', { name: 'Subscribe' }).click();
    await box.getByRole('alert').getByText('Couldn’t reach the newsletter service. Check your connection and try again.').waitFor();
  });
});

describe('Settings', () => {
  const settingsButton = (page: Page) => header(page).getByRole('button', { name: 'Settings' });
  const radio = (page: Page, group: string, name: string) =>
    dialog(page, 'Settings').getByRole('radiogroup', { name: group }).getByRole('radio', { name, exact: true });
  const stored = (page: Page, key: string) => page.evaluate((key) => localStorage.getItem(key), key);

  it('changes the theme, the interface size and the 3D view options at once, and keeps them after closing', async () => {
    const { page, errors } = await open();
    expect(await settingsButton(page).getAttribute('title')).toBe('Settings (⌘,)');
    await settingsButton(page).click();
    const settings = dialog(page, 'Settings');
    const themeNames = await settings
      .getByRole('radiogroup', { name: 'Color scheme' })
      .getByRole('radio')
      .evaluateAll((els) => els.map((e) => e.closest('label')?.textContent?.trim()));
    expect(themeNames).toEqual(['Match system', 'Midnight', 'Graphite', 'Violet', 'Amber CRT', 'Daylight', 'Paper']);
    expect(await radio(page, 'Color scheme', 'Midnight').isChecked()).toBe(true);

    await radio(page, 'Color scheme', 'Daylight').check();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('daylight');
    expect(await stored(page, 'lumatrope.theme')).toBe('daylight');

    expect(await radio(page, 'Interface size', '100%').isChecked()).toBe(true);
    await radio(page, 'Interface size', '115%').check();
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('zoom'))).toBe('1.15');
    expect(await stored(page, 'lumatrope.uiScale')).toBe('1.15');
    expect(await radio(page, 'Interface size', '100%').isChecked()).toBe(false);

    await settings.getByRole('checkbox', { name: /^Invert horizontal drag/ }).check();
    expect(JSON.parse((await stored(page, 'lumatrope.view3d.options')) ?? '{}')).toMatchObject({ invertX: true, invertY: false });

    await settings.getByRole('button', { name: 'Done' }).click();
    expect(await settings.count()).toBe(0);
    // ⌘, opens it again, showing what was chosen; Escape closes it.
    await page.keyboard.press('Control+Comma');
    expect(await radio(page, 'Color scheme', 'Daylight').isChecked()).toBe(true);
    expect(await radio(page, 'Interface size', '115%').isChecked()).toBe(true);
    expect(await settings.getByRole('checkbox', { name: /^Invert horizontal drag/ }).isChecked()).toBe(true);
    await page.keyboard.press('Escape');
    expect(await settings.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('“Match system” follows the system’s light or dark setting from then on', async () => {
    const { page } = await open();
    await page.emulateMedia({ colorScheme: 'light' });
    await settingsButton(page).click();
    await radio(page, 'Color scheme', 'Match system').check();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('daylight');
    await page.emulateMedia({ colorScheme: 'dark' });
    await poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('midnight');
    expect(await stored(page, 'lumatrope.theme')).toBe('system');
  });

  it('marks no interface size for a stored scale between the steps, and ⌘, waits while another dialog is open', async () => {
    const { page } = await open('browser', `localStorage.setItem('lumatrope.uiScale', '1.2')`);
    await settingsButton(page).click();
    const checked = await dialog(page, 'Settings')
      .getByRole('radiogroup', { name: 'Interface size' })
      .getByRole('radio')
      .evaluateAll((els) => els.filter((e) => (e as HTMLInputElement).checked).length);
    expect(checked).toBe(0);
    await page.keyboard.press('Escape');
    await helpButton(page).click();
    await menu(page, 'Help').getByRole('menuitem', { name: 'About Lumatrope' }).click();
    await page.keyboard.press('Control+Comma');
    expect(await dialog(page, 'Settings').count()).toBe(0);
  });

  it('switching “Share usage data” off sends “telemetryDisabled” once, and nothing after', async () => {
    const settings = {
      endpoint: 'https://signals.lumatrope.test/v2/namespace/com.qel/',
      appId: '0F3C1A52-7B9E-4D21-8C6A-2E5B9D0A4F17',
    };
    context = await newContext(env.browser, { viewport: { width: 1280, height: 820 } });
    const signals: string[] = [];
    await context.route('https://signals.lumatrope.test/**', async (route) => {
      if (route.request().method() === 'POST') {
        for (const record of JSON.parse(route.request().postData() ?? '[]') as { type: string }[]) signals.push(record.type);
      }
      await route.fulfill({
        status: 200,
        headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Content-Type' },
        body: '',
      });
    });
    await context.addInitScript(`window.__LUMATROPE_TEST_ANALYTICS__ = ${JSON.stringify(settings)};`);
    const page = await context.newPage();
    await page.goto(env.url);
    await page.locator('.centre').getByText('64 frames').waitFor();
    await poll(() => signals).toEqual(['appLaunched']);

    await settingsButton(page).click();
    const share = dialog(page, 'Settings').getByRole('checkbox', { name: /^Share usage data/ });
    expect(await share.isChecked()).toBe(true);
    await share.uncheck();
    await poll(() => signals).toEqual(['appLaunched', 'telemetryDisabled']);
    expect(await stored(page, 'lumatrope.telemetry')).toBe('off');

    // With sharing off, a new launch reports nothing and shows the box unticked.
    await page.reload();
    await page.locator('.centre').getByText('64 frames').waitFor();
    await settingsButton(page).click();
    expect(
      await dialog(page, 'Settings')
        .getByRole('checkbox', { name: /^Share usage data/ })
        .isChecked(),
    ).toBe(false);
    // A launch reports before the workspace shows, so by the time the network is quiet any report has been sent.
    await page.waitForLoadState('networkidle');
    expect(signals).toEqual(['appLaunched', 'telemetryDisabled']);
  });
});
