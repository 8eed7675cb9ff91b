// Test page: every shell primitive mounted at once, with handles for the browser tests to drive them.
import { mount } from 'svelte';
import Primitives from './Primitives.svelte';
import { busyTasks, runBusy } from '../../src/lib/shell/busy.svelte';
import { canvasPoint, setupCanvas } from '../../src/lib/shell/canvas';
import { closeContextMenu, contextMenuState } from '../../src/lib/shell/contextMenu.svelte';
import { focusJustReturned } from '../../src/lib/shell/focus';
import { applyTheme, themeStore } from '../../src/lib/shell/theme.svelte';
import { restoreUiScale, setUiScale, uiScaleState } from '../../src/lib/shell/uiScale.svelte';

applyTheme();
restoreUiScale();

Object.assign(window, {
  __primitives: {
    busyTasks,
    runBusy,
    canvasPoint,
    setupCanvas,
    closeContextMenu,
    contextMenuState,
    focusJustReturned,
    themeStore,
    setUiScale,
    uiScaleState,
  },
});

mount(Primitives, { target: document.getElementById('app')! });
