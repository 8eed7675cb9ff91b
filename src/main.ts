// Page entry: wait for the DSP module, then mount the workspace.
import { mount } from 'svelte';
import App from './App.svelte';
import { dspReady } from './lib/dsp/dsp';

async function start(): Promise<void> {
  await dspReady();
  mount(App, { target: document.getElementById('app')! });
}

start().catch((err: unknown) => {
  console.error('Lumatrope failed to start', err);
  const target = document.getElementById('app');
  if (target) target.textContent = `Lumatrope couldn’t start: ${err instanceof Error ? err.message : String(err)}`;
});
