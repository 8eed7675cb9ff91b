// Puts the platform layer's flags, file operations and browser storage where the browser tests reach them.
import * as platform from '../../src/lib/platform/platform';
import { browserFiles } from '../../src/lib/platform/fileBackends';
import { pickFiles, readFileBytes, saveFile } from '../../src/lib/platform/files';
import { initLogging, log } from '../../src/lib/platform/logging';

const flags = {
  isNativeShell: platform.isNativeShell,
  isIPad: platform.isIPad,
  isMacDesktop: platform.isMacDesktop,
  isPluginHost: platform.isPluginHost,
  isIPadPlugin: platform.isIPadPlugin,
};

Object.assign(window, { platformTest: { flags, browserFiles, pickFiles, readFileBytes, saveFile, initLogging, log } });
document.body.dataset.ready = 'true';
