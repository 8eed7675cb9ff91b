// Test page script: one round trip per kind of bridge answer, then the window is shown.
const host = window.__LUMATROPE_HOST__;

async function rejection(promise) {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  throw new Error('expected a rejection');
}

async function check() {
  if (!host || typeof host.invoke !== 'function' || typeof host.listen !== 'function') throw new Error('no bridge');
  const cases = [
    [host.invoke('midi_inputs'), 'MIDI input is not available yet'],
    [host.invoke('update_check', { pending: 1 }), 'Updates are not available yet'],
    [host.invoke('Midi_stop'), 'command Midi_stop not found'],
    [host.invoke('plugin:window|close'), 'command plugin:window|close not found'],
  ];
  for (const [call, text] of cases) {
    const got = await rejection(call);
    if (got !== text) throw new Error(`expected ${JSON.stringify(text)}, got ${JSON.stringify(got)}`);
  }
  const bad = await rejection(host.invoke('midi_listen', { names: 'all' }));
  if (typeof bad !== 'string' || !bad.includes('names') || !bad.includes('midi_listen')) throw new Error(bad);
  const unlisten = await host.listen('midi', () => {});
  if (typeof unlisten !== 'function') throw new Error('listen gave no unlisten function');
  unlisten();
  if ((await host.invoke('plugin:window|set_background_color', { value: '#0e1013' })) !== null) {
    throw new Error('set_background_color answered a value');
  }
  await host.invoke('plugin:window|show');
}

check().catch((err) => {
  document.body.textContent = `check failed: ${err && err.message ? err.message : err}`;
});
