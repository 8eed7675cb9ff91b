// The dialogs bench's hand in the desktop window's page: loaded at document start by the test build's user script, it
// drives the image and morph dialogs through the DOM alone and logs, through the host's log, the longest the page's
// thread went without answering a message of its own while each dialog worked. WebKit reports no long tasks, so a
// probe posts itself a message again and again: the longest gap between two of them is the longest task, its
// rendering included. Plain script, no imports.
(() => {
  if (window.__dialogsBench) return;

  const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const nextFrame = () => new Promise((ok) => requestAnimationFrame(ok));

  async function until(what, test, limitMs = 120_000) {
    const t0 = performance.now();
    for (;;) {
      const found = test();
      if (found) return found;
      if (performance.now() - t0 > limitMs) throw new Error(`The dialogs bench waited in vain for ${what}`);
      await sleep(20);
    }
  }

  /** The longest gap between the probe's messages from `start` until `stop`, in ms. */
  function probe() {
    const channel = new MessageChannel();
    let last = performance.now();
    let longest = 0;
    let running = true;
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (running) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    return () => {
      running = false;
      channel.port1.close();
      return longest;
    };
  }

  const named = (selector, name, within = document) =>
    [...within.querySelectorAll(selector)].find((el) => (el.getAttribute('aria-label') ?? el.textContent.trim()) === name);
  const dialogNamed = (title) => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.includes(title));
  const choose = (select, value) => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const selectLabelled = (dialog, label) => dialog.querySelector(`select[aria-label="${label}"]`);
  const selectCaptioned = (dialog, caption) =>
    [...dialog.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(caption))?.querySelector('select');

  function drop(file) {
    const workspace = document.querySelector('[role="application"][aria-label="Lumatrope workspace"]');
    const transfer = new DataTransfer();
    transfer.items.add(file);
    workspace.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    workspace.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }

  async function picture() {
    const canvas = document.createElement('canvas');
    canvas.width = 2048;
    canvas.height = 512;
    const ctx = canvas.getContext('2d');
    const gradient = ctx.createLinearGradient(0, 0, 2048, 512);
    gradient.addColorStop(0, '#102040');
    gradient.addColorStop(0.5, '#f0c080');
    gradient.addColorStop(1, '#203010');
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, 2048, 512);
    for (let k = 0; k < 200; k++) {
      ctx.fillStyle = `hsl(${k * 37} 60% ${30 + (k % 50)}%)`;
      ctx.fillRect((k * 97) % 2048, (k * 53) % 512, 40, 30);
    }
    const blob = await new Promise((ok) => canvas.toBlob(ok, 'image/png'));
    return new File([blob], 'bench.png', { type: 'image/png' });
  }

  /** Ten steps of the contrast slider, one a frame as a held arrow key gives them, until the last is drawn. */
  async function imageDialog() {
    drop(await picture());
    const dialog = await until('the image dialog', () => dialogNamed('Import image “bench.png”'));
    const note = () => dialog.textContent;
    await until('the first result', () => note().includes('64 frames × 2048 samples'));
    choose(selectLabelled(dialog, 'X · columns steps'), '16');
    (await until('Volume', () => named('button', 'Volume', dialog))).click();
    await until('the Z axis', () => selectLabelled(dialog, 'Z · layers steps'));
    choose(selectLabelled(dialog, 'Z · layers steps'), '8');
    choose(selectCaptioned(dialog, 'Frame size'), '4096');
    await until('the volume', () => note().includes('16 × 8 × 8 × 4096 samples'));
    await until('its preview', () => dialog.querySelector('.view') && !dialog.querySelector('.view.stale'));
    await sleep(1000);
    const slider = dialog.querySelector('input[type="range"][aria-label="Contrast"]');
    const rounds = [];
    for (let round = 0; round < 3; round++) {
      const stop = probe();
      for (let k = 1; k <= 10; k++) {
        slider.value = String(round % 2 === 0 ? 1 + k / 100 : 1.1 - k / 100);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        await nextFrame();
      }
      await nextFrame();
      await until('the last value built', () => !dialog.querySelector('.view.stale'));
      await nextFrame();
      await nextFrame();
      rounds.push(stop());
    }
    named('button', 'Cancel', dialog).click();
    await until('the image dialog closed', () => !dialogNamed('Import image “bench.png”'));
    return rounds;
  }

  /** A mono 32-bit float WAV of `count` frames of 2048 with the frame-size chunk, each frame its own harmonic. */
  function tableFile(count) {
    const size = 2048;
    const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
    const clm = ascii(`<!>${size} 10000000 wavetable (Lumatrope)`);
    if (clm.length % 2) clm.push(0);
    const data = new Float32Array(count * size);
    for (let f = 0; f < count; f++)
      for (let t = 0; t < size; t++) data[f * size + t] = 0.8 * Math.sin(((2 * Math.PI * t) / size) * (1 + (f % 24)) + f * 0.01);
    const bytes = new Uint8Array(12 + 24 + 8 + clm.length + 8 + data.byteLength);
    const v = new DataView(bytes.buffer);
    let at = 0;
    const tag = (s) => bytes.set(ascii(s), (at += 4) - 4);
    const u32 = (n) => (v.setUint32(at, n, true), (at += 4));
    const u16 = (n) => (v.setUint16(at, n, true), (at += 2));
    tag('RIFF');
    u32(bytes.length - 8);
    tag('WAVE');
    tag('fmt ');
    u32(16);
    u16(3);
    u16(1);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(32);
    tag('clm ');
    u32(clm.length);
    bytes.set(clm, at);
    at += clm.length;
    tag('data');
    u32(data.byteLength);
    bytes.set(new Uint8Array(data.buffer), at);
    return new File([bytes], 'Bench 1024.wav', { type: 'audio/wav' });
  }

  /** Six 1,024-frame sources (the table being edited, six times) at 16 × 16 × 16: crossfade, then spectral. */
  async function morphDialog() {
    drop(tableFile(1024));
    await until('the 1024-frame table', () => document.querySelector('[title="1024 frames of 2048 samples"]'));
    await sleep(1500);
    named('button', 'New').click();
    (
      await until('the Morph entry', () =>
        [...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent.trim().startsWith('Morph between tables')),
      )
    ).click();
    const dialog = await until('the morph dialog', () => dialogNamed('Each table becomes a layer of a volume'));
    for (let k = 0; k < 6; k++) (await until('Current table', () => named('button', 'Current table', dialog))).click();
    await until('six sources', () => dialog.querySelectorAll('li').length === 6);
    choose(selectLabelled(dialog, 'Columns'), '16');
    choose(selectLabelled(dialog, 'Rows'), '16');
    choose(selectCaptioned(dialog, 'Layers'), '16');
    const settled = () => dialog.textContent.includes('16 × 16 × 16 volume · 6 tables');
    await until('the volume', settled);
    await sleep(1000);
    const radio = (name) => [...dialog.querySelectorAll('[role="radio"]')].find((r) => r.textContent.trim() === name);
    const rounds = [];
    for (let round = 0; round < 3; round++) {
      radio('Crossfade').click();
      await nextFrame();
      await until('the crossfade volume', settled);
      const stop = probe();
      radio('Spectral').click();
      await nextFrame();
      await until('the spectral volume', settled);
      await nextFrame();
      rounds.push(stop());
    }
    named('button', 'Cancel', dialog).click();
    return rounds;
  }

  /** Both dialogs, the figures logged as one line, "dialogs bench figures <JSON>", or "dialogs bench failed <why>". */
  async function desktop() {
    const host = window.__LUMATROPE_HOST__;
    const log = (message) => host.invoke('plugin:log|log', { level: 3, message });
    try {
      await until('the start table', () => document.querySelector('[title="64 frames of 2048 samples"]'));
      await sleep(1000);
      const image = await imageDialog();
      const morph = await morphDialog();
      await log(`dialogs bench figures ${JSON.stringify({ image, morph })}`);
    } catch (e) {
      await log(`dialogs bench failed ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  window.__dialogsBench = { desktop };
})();
