// The page's entry: look, logging, the DSP module, analytics, the workspace, then the window and the inputs
// (MIDI, or the plugin host's start), each step timed for the one start-up line.
import './lib/shell/scriptMark';
import { mount, tick } from 'svelte';
import { dspReady, prefetchDsp } from './lib/dsp/dsp';
import { initLogging, log } from './lib/platform/logging';
import { isIPad, isMacDesktop, isNativeShell, isPluginHost } from './lib/platform/platform';
import { prefetchStartTable } from './lib/library/startTableData';
import { narrowFontLists } from './lib/shell/fontLists';
import { installLongPress } from './lib/shell/longPress';
import { telemetry } from './lib/shell/telemetry.svelte';
import { applyTheme } from './lib/shell/theme.svelte';
import { restoreUiScale } from './lib/shell/uiScale.svelte';
import { followSelectPopups } from './lib/shell/selectPopups';
import { hexColorBytes, markStartup, platformClasses, startupLine, startupMarks } from './lib/shell/startup';

const nextTask = () => new Promise<void>((done) => setTimeout(done, 0));

async function showWindow(): Promise<void> {
  const { appWindow } = await import('./lib/platform/hostServices');
  markStartup('window api');
  const bytes = hexColorBytes(getComputedStyle(document.documentElement).getPropertyValue('--bg'));
  // The colour goes out ahead of the show; waiting for its answer would only hold the window back, and a
  // failure leaves the configured colour, with the window shown all the same.
  if (bytes) appWindow.setBackgroundColor(bytes).catch(() => {});
  markStartup('background');
  await appWindow.show();
  markStartup('shown');
  // The window's colour, and with it the host's own widgets (select menus, file and message dialogs), follow
  // every later change of theme too.
  new MutationObserver(() => {
    const next = hexColorBytes(getComputedStyle(document.documentElement).getPropertyValue('--bg'));
    if (next) appWindow.setBackgroundColor(next).catch(() => {});
  }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
}

/** The audio graph ahead of the first note: in the desktop shell now, in a plain browser at the first gesture. */
async function startAudio(): Promise<void> {
  const [{ startAudioAhead }, { audioEngine }, { logAudioFailure }] = await Promise.all([
    import('./lib/audition/audioStart'),
    import('./lib/audition/browserAudio'),
    import('./lib/audition/audition.svelte'),
  ]);
  // A key pressed while the page loaded has already let its audio start, and no later gesture need come.
  const activated = (navigator as { userActivation?: { hasBeenActive: boolean } }).userActivation?.hasBeenActive ?? false;
  startAudioAhead(audioEngine, { unasked: isNativeShell, activated, onFailure: logAudioFailure });
}

async function bootstrap(): Promise<void> {
  // The module's code compiles off the main thread while the look and the logging are set up.
  prefetchDsp();
  applyTheme();
  restoreUiScale();
  document.documentElement.classList.add(...platformClasses({ isMacDesktop, isIPad }));
  if (navigator.maxTouchPoints > 0) installLongPress();
  followSelectPopups(document);
  await initLogging();
  markStartup('logging');
  // The start table arrives, and the fonts are tried out, while the module and the workspace load; any earlier, they
  // held up the logging's answer. Only the desktop shell on Linux (WebKitGTK) pays for the fonts a list names that
  // are not installed, and it pays for them in every style and layout.
  const startTable = prefetchStartTable();
  const fonts = isNativeShell && navigator.userAgent.includes('Linux') ? narrowFontLists() : undefined;
  await dspReady();
  markStartup('wasm');
  if (!isPluginHost) telemetry.start();
  const [{ default: App }] = await Promise.all([import('./App.svelte'), startTable, fonts]);
  markStartup('app code');
  mount(App, { target: document.getElementById('app')! });
  markStartup('mounted');
  await tick();
  markStartup('effects');
  await nextTask();
  markStartup('idle');
  if (isNativeShell) await showWindow();
  if (!isPluginHost) void startAudio();
  if (isPluginHost) {
    const { pluginHostInit } = await import('./lib/audition/pluginHostInit.svelte');
    pluginHostInit();
  } else {
    const { midi } = await import('./lib/audition/midi');
    void midi.start();
  }
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      markStartup('first frame');
      log('info', startupLine(startupMarks, performance.now()));
    }),
  );
}

// A failed step ends the start there; the rejection reaches the log through the logging bridge, and the
// host's watchdog shows the window if the page never did.
void bootstrap();
