// The workspace bench's hand in the page: loaded at document start into the real start page (by Playwright in
// Chromium, by the test build's user script in the desktop window), it drives the workspace as a person would,
// through the DOM alone, and measures what each step holds the page's thread. Plain script, no imports: the same
// file runs in both engines and knows nothing of the page's modules.
(() => {
  if (window.__workspaceBench) return;

  // Every table change the page sends the synthesiser, with its time and a checksum of each mip set it brings, so
  // that the sound's following of a gesture can be timed from its release to the first message after which the
  // synthesiser holds the sets of every final frame. The sets are read before the message transfers them away.
  const changes = [];
  const checksum = (run, from, length) => {
    let sum = 0;
    for (let t = 0; t < length; t += 3) sum += run[from + t] * (1 + (t % 13));
    return sum;
  };
  /** The sets a message brings, in its order: runs of sets back to back, or the one set of a single frame. */
  function setsIn(message) {
    if (message.type === 'frame') return [checksum(message.mips, 0, message.mips.length)];
    const sums = [];
    const length = message.setLength;
    for (const run of message.mips) for (let at = 0; at + length <= run.length; at += length) sums.push(checksum(run, at, length));
    return sums;
  }
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (message, ...rest) {
    const type = message && typeof message === 'object' ? message.type : undefined;
    if (type === 'frames' || type === 'frame' || type === 'table') {
      // A whole table replaces what is held (no indices); the others replace the frames they name.
      const indices = type === 'table' ? null : type === 'frame' ? [message.index] : Array.from(message.indices);
      changes.push({ at: performance.now(), indices, sums: setsIn(message) });
    }
    return post.call(this, message, ...rest);
  };

  /** What the synthesiser holds after each message, the sets' checksums by index in one text. */
  function holdings() {
    let held = [];
    return changes.map(({ indices, sums }) => {
      if (!indices) held = [...sums];
      else indices.forEach((index, k) => (held[index] = sums[k]));
      return held.join(' ');
    });
  }

  // The last release of a pointer anywhere in the page, where the sound's following is timed from.
  let releasedAt = 0;
  window.addEventListener('pointerup', () => (releasedAt = performance.now()), true);

  // Tasks over 50 ms where the engine reports them (Chromium); elsewhere only the driver's own spans are known.
  const longTasks = [];
  try {
    if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longTasks.push({ start: e.startTime, ms: e.duration });
      }).observe({ type: 'longtask', buffered: false });
    }
  } catch {
    // No observer: the figures fall back to the measured spans.
  }
  const longestSince = (t) => longTasks.filter((e) => e.start >= t).reduce((m, e) => Math.max(m, e.ms), 0);

  const nextFrame = () => new Promise((ok) => requestAnimationFrame(ok));
  // A task queued behind whatever is queued now; from a frame callback, it runs once that frame is rendered.
  const nextTask = () =>
    new Promise((ok) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => ok(performance.now());
      channel.port2.postMessage(0);
    });
  const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const sorted = (v) => [...v].sort((a, b) => a - b);
  const quantile = (v, q) => (v.length ? sorted(v)[Math.min(v.length - 1, Math.floor(q * v.length))] : NaN);

  async function until(what, test, limitMs = 60_000) {
    const t0 = performance.now();
    for (;;) {
      const found = test();
      if (found) return found;
      if (performance.now() - t0 > limitMs) throw new Error(`The workspace bench waited in vain for ${what}`);
      await sleep(20);
    }
  }

  const byLabel = (selector, label) => [...document.querySelectorAll(selector)].find((el) => el.getAttribute('aria-label') === label);
  const buttonNamed = (name, within = document) =>
    [...within.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === name);
  const shape = () => document.querySelector('[title$=" samples"]')?.getAttribute('title');

  /** A mono 32-bit float WAV of `count` frames of `size`, each frame its own shape, with the frame-size chunk. */
  function tableFile(count, size) {
    const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
    const clm = ascii(`<!>${String(size).padStart(4, '0')} 10000000 wavetable (Lumatrope)`);
    if (clm.length % 2) clm.push(0);
    const data = new Float32Array(count * size);
    for (let f = 0; f < count; f++)
      for (let t = 0; t < size; t++) data[f * size + t] = 0.8 * Math.sin(((2 * Math.PI * t) / size) * (1 + (f % 7)) + f * 0.01);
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
    return bytes;
  }

  /**
   * Drops a table of `count` × `size` on the workspace, as from a file manager, and waits until it is shown, then
   * selects every frame unless `selectAll` is false.
   */
  async function load(count, size = 2048, { selectAll = true } = {}) {
    const workspace = await until('the workspace', () => byLabel('[role="application"]', 'Lumatrope workspace'));
    const transfer = new DataTransfer();
    transfer.items.add(new File([tableFile(count, size)], `Bench ${count}.wav`, { type: 'audio/wav' }));
    workspace.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    workspace.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    await until(`the ${count}-frame table`, () => shape() === `${count} frames of ${size} samples`);
    if (selectAll) {
      (await until('Select all', () => buttonNamed('Select all'))).click();
      await until('every frame selected', () => document.body.textContent.includes(`All ${count}`));
    }
    // The views' first draws, the thumbnails and the first mip sets settle before anything is timed.
    await sleep(1500);
    return shape();
  }

  /** The box of the editor canvas or control named `name`, in the window's coordinates, for a real press. */
  async function boxOf(name) {
    const el = await until(name, () => byLabel('canvas, input, [role="img"]', name));
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }

  async function showHarmonics() {
    (await until('the Harmonics tool', () => buttonNamed('Harmonics'))).click();
    await until('the harmonics editor', () => byLabel('canvas', 'Harmonics editor'));
    await sleep(300);
  }

  const auditionBar = () => document.querySelector('[role="toolbar"][aria-label="Audition"]') ?? document;

  async function play() {
    const button = await until('Play', () => buttonNamed('Play', auditionBar()));
    button.click();
    await until('Stop', () => buttonNamed('Stop', auditionBar()));
    await sleep(500);
  }

  /**
   * One move per frame, as input arrives: the move dispatched in a task of its own, then the frame it brings
   * (the views' redraws, style, layout and paint). The time a move holds the thread is its dispatch plus that
   * frame from its start to the end of its rendering.
   */
  async function timedMoves(count, step) {
    const times = [];
    let longest = 0;
    for (let k = 0; k < count; k++) {
      await nextFrame();
      await nextTask();
      const t0 = performance.now();
      step(k);
      const dispatched = performance.now() - t0;
      const frameStart = await nextFrame();
      const rendered = (await nextTask()) - Math.max(frameStart, t0 + dispatched);
      const held = dispatched + rendered;
      longest = Math.max(longest, dispatched, rendered);
      if (k >= 5) times.push(held);
    }
    return { times, longest };
  }

  /**
   * How long after the release `from` the synthesiser holds the mip sets of every final frame: the messages are
   * watched until none came for a second (5 s at most), what the synthesiser then holds is the gesture's result, and
   * the time is that of the message from which on it held just that (0 when it held it already at the release).
   */
  async function soundFollows(from) {
    const t0 = performance.now();
    let count = changes.length;
    let quietFrom = t0;
    while (performance.now() - quietFrom < 1000 && performance.now() - t0 < 5000) {
      await sleep(50);
      if (changes.length !== count) {
        count = changes.length;
        quietFrom = performance.now();
      }
    }
    const holds = holdings();
    const final = holds.at(-1);
    if (final === undefined) return Infinity;
    // The message from which on the synthesiser held the final sets for good.
    let settled = holds.length - 1;
    while (settled > 0 && holds[settled - 1] === final) settled--;
    return changes[settled].at < from ? 0 : changes[settled].at - from;
  }

  const summary = (kind, { times, longest }, t0, follow) => ({
    kind,
    median: quantile(times, 0.5),
    p90: quantile(times, 0.9),
    longest: Math.max(longest, longestSince(t0)),
    moves: times.length,
    follow,
  });

  /**
   * A pointer gesture on the canvas named `name`: the press has been made by the caller (a real press, so the
   * canvas holds the pointer as a person's would); the moves are dispatched here, one a frame.
   */
  async function drag(kind, name, moves = 60) {
    const el = await until(name, () => byLabel('canvas', name));
    const r = el.getBoundingClientRect();
    const t0 = performance.now();
    const at = (k) => {
      const phase = (k % 30) / 30;
      return {
        x: r.left + 20 + (r.width - 40) * (phase < 0.5 ? 2 * phase : 2 - 2 * phase),
        y: r.top + r.height / 2 + Math.sin(k / 7) * r.height * 0.3,
      };
    };
    const timed = await timedMoves(moves, (k) => {
      const p = at(k);
      el.dispatchEvent(
        new PointerEvent('pointermove', { pointerId: 1, pointerType: 'mouse', buttons: 1, clientX: p.x, clientY: p.y, bubbles: true }),
      );
    });
    return { kind, timed, t0 };
  }

  /** Called by the caller after its real release: the figures of the drag, the sound's following included. */
  async function released(result) {
    return summary(result.kind, result.timed, result.t0, await soundFollows(releasedAt));
  }

  /** The Edit panel's Amount slider dragged through inputs, one a frame, then let go. */
  async function slider(moves = 60) {
    const input = await until('the Amount slider', () => byLabel('input', 'Amount'));
    const t0 = performance.now();
    input.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, pointerType: 'mouse', button: 0, buttons: 1, bubbles: true }));
    const timed = await timedMoves(moves, (k) => {
      input.value = String(((k % 20) - 10) / 20);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    input.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, pointerType: 'mouse', button: 0, bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return summary('slider', timed, t0, await soundFollows(releasedAt));
  }

  /** The frame the views show as current: the strip's selected frame. */
  function viewFrame() {
    const el = document.querySelector('[aria-label="Frames"] .frame.selected');
    return el ? Number(el.dataset.i) : NaN;
  }

  /**
   * The scan through the table in 10 s with follow selection on, for `seconds`: the longest task (the longest gap
   * of a 0 ms timer where the engine reports none), and how many frames the strip's current frame lags the scan's
   * at each animation frame. The scan's frame is reckoned from the clock: the sweep runs there and back once a
   * period (a triangle), so it covers 2 × rate × (count − 1) frames a second, and the lag at a frame is that
   * distance since the watch began, taken once the frame is rendered, less the distance the strip's frame painted
   * in it has moved. A page that falls behind the
   * scan's reports, or paints seldom, shows it as a lag; one that keeps up stays within a frame or two. With a
   * `watcher` (a log, in the desktop window) the strip's current frame is copied for a watcher outside the page
   * (markCurrent) between the lines "strip watch <JSON>" and "strip watch end", so what the window paints is
   * measured too.
   */
  async function scan(count, seconds = 8, watcher = undefined) {
    const rate = await until('the Scan rate', () => byLabel('input', 'Scan rate'));
    // A row table's slider has no hold strip: its value s plays 0.002 × 2000^s sweeps a second; 0.515 is 10 s.
    rate.value = '0.515';
    rate.dispatchEvent(new Event('input', { bubbles: true }));
    const rateHz = 0.002 * 2000 ** Number(rate.value);
    (await until('Scan', () => buttonNamed('Scan', auditionBar()))).click();
    await sleep(500);
    if (watcher) await watcher(`strip watch ${JSON.stringify({ ...markCurrent(), count, speed: 2 * rateHz * (count - 1) })}`);
    let gap = 0;
    let last = performance.now();
    let running = true;
    const tick = () => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      if (running) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const speed = 2 * rateHz * (count - 1);
    const lags = [];
    let frames = 0;
    let travel = 0;
    let shown = viewFrame();
    const t0 = await nextFrame();
    let at = t0;
    while (at - t0 < seconds * 1000) {
      await nextFrame();
      frames++;
      // What this frame paints, against where the scan is once the frame is on its way to the screen.
      const now = viewFrame();
      at = await nextTask();
      travel += Math.abs(now - shown);
      shown = now;
      lags.push(Math.max(0, (speed * (at - t0)) / 1000 - travel));
    }
    running = false;
    if (watcher) await watcher('strip watch end');
    (await until('Scan', () => buttonNamed('Scan', auditionBar()))).click();
    return {
      longest: longTasks.length ? longestSince(t0) : gap,
      timerGap: gap,
      lagMedian: quantile(lags, 0.5),
      lagP90: quantile(lags, 0.9),
      lagMax: lags.length ? Math.max(...lags) : NaN,
      fps: (frames * 1000) / (at - t0),
    };
  }

  const rgbOf = (css) => (css.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map(Number);

  /**
   * A copy of the strip's current frame in a corner of the window, for a watcher outside the page that takes
   * snapshots of the window: the current frame's label drawn as the strip draws it (its font, colours and the
   * fraction of a pixel it stands at) and its index in binary below it, a white cell per set bit between a white
   * and a black end cell. Both follow the strip's mark in the task that moves it, so every painted frame shows the
   * strip and its copy of one moment; the watcher finds the outlined button in the strip and compares its label
   * with the copy. Answers what the watcher needs, in the window's pixels (CSS pixels at 100 %).
   */
  let marking;
  function markCurrent(bits = 12) {
    marking?.();
    const list = byLabel('[role="group"]', 'Frames');
    const chosen = () => list.querySelector('.frame.selected');
    const button = chosen();
    const label = button.querySelector('.idx');
    const buttonBox = button.getBoundingClientRect();
    const labelBox = label.getBoundingClientRect();
    const listBox = list.getBoundingClientRect();
    const font = getComputedStyle(label);
    const background = getComputedStyle(button).backgroundColor;
    const cell = 4;
    // Room for the widest label, "2048", and no more: the button holds nothing else at that height so far left.
    const labelRoom = 36;
    const frac = (v) => v - Math.floor(v);
    const copyAt = { x: 4 + frac(labelBox.left), y: 4 + frac(labelBox.top) };
    const corner = document.createElement('div');
    corner.setAttribute('aria-hidden', 'true');
    corner.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;pointer-events:none;';
    const copy = document.createElement('div');
    copy.style.cssText = `position:absolute;left:${copyAt.x}px;top:${copyAt.y}px;width:${labelRoom}px;height:${Math.ceil(labelBox.height)}px;background:${background};`;
    const text = document.createElement('span');
    text.style.cssText = `position:absolute;left:0;top:0;white-space:pre;font-family:${font.fontFamily};font-size:${font.fontSize};font-weight:${font.fontWeight};font-style:${font.fontStyle};font-variant-numeric:${font.fontVariantNumeric};font-feature-settings:${font.fontFeatureSettings};line-height:${font.lineHeight};letter-spacing:${font.letterSpacing};color:${font.color};`;
    copy.append(text);
    const code = document.createElement('div');
    const codeY = Math.ceil(copyAt.y + labelBox.height) + 4;
    code.style.cssText = `position:absolute;left:4px;top:${codeY}px;display:flex;`;
    const cells = Array.from({ length: bits + 2 }, () => {
      const c = document.createElement('div');
      c.style.cssText = `width:${cell}px;height:${cell}px;background:#000;`;
      code.append(c);
      return c;
    });
    cells[0].style.background = '#fff';
    corner.append(copy, code);
    document.body.append(corner);
    const show = () => {
      const b = chosen();
      if (!b) return;
      const i = Number(b.dataset.i);
      text.textContent = b.querySelector('.idx')?.textContent ?? '';
      for (let k = 0; k < bits; k++) cells[k + 1].style.background = (i >> k) & 1 ? '#fff' : '#000';
    };
    show();
    const observer = new MutationObserver(show);
    observer.observe(list, { subtree: true, attributes: true, attributeFilter: ['class'] });
    marking = () => {
      observer.disconnect();
      corner.remove();
    };
    return {
      list: { left: listBox.left, top: listBox.top, right: listBox.left + list.clientWidth, bottom: listBox.top + list.clientHeight },
      button: { top: buttonBox.top, width: buttonBox.width, height: buttonBox.height },
      label: { dx: labelBox.left - buttonBox.left, dy: labelBox.top - buttonBox.top, width: labelRoom, height: labelBox.height },
      copy: copyAt,
      code: { x: 4, y: codeY, cell, bits },
      outline: rgbOf(getComputedStyle(button).borderLeftColor),
      background: rgbOf(background),
    };
  }

  /**
   * In the desktop window, from the page's start: a table of `count` frames loaded, its first frame alone selected,
   * and the transport scanning it in 10 s with follow selection, started by Play as a person would with "with
   * transport" on, the strip's current frame copied for a watcher (markCurrent). Logs "strip watch <JSON>" once the
   * scan runs, with the scan's speed in frames a second, and "strip watch end" after `seconds`, when the transport
   * stops ("strip watch failed <why>" if it can't).
   */
  async function watchedScan(count, seconds = 8) {
    const host = window.__LUMATROPE_HOST__;
    const log = (message) => host.invoke('plugin:log|log', { level: 3, message });
    try {
      await scanWatched(count, seconds, log);
    } catch (e) {
      await log(`strip watch failed ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  async function scanWatched(count, seconds, log) {
    await until('the start table', () => shape()?.startsWith('64 frames'), 120_000);
    const withTransport = await until('with transport', () =>
      document.querySelector('input[title="Start and stop scanning together with the transport"]'),
    );
    if (!withTransport.checked) withTransport.click();
    await load(count, 2048, { selectAll: false });
    const rate = await until('the Scan rate', () => byLabel('input', 'Scan rate'));
    rate.value = '0.515';
    rate.dispatchEvent(new Event('input', { bubbles: true }));
    const rateHz = 0.002 * 2000 ** Number(rate.value);
    await play();
    const probe = markCurrent();
    await log(`strip watch ${JSON.stringify({ ...probe, count, speed: 2 * rateHz * (count - 1) })}`);
    await sleep(seconds * 1000);
    (await until('Stop', () => buttonNamed('Stop', auditionBar()))).click();
    await log('strip watch end');
  }

  /**
   * A drag on the canvas `name` made of the page's own events alone, press and release included, where the bench
   * has no hand on the pointer (the desktop window): the editor's pointer capture may be refused, its gesture not.
   */
  async function syntheticDrag(kind, name) {
    const el = await until(name, () => byLabel('canvas', name));
    const r = el.getBoundingClientRect();
    const options = {
      pointerId: 1,
      pointerType: 'mouse',
      isPrimary: true,
      bubbles: true,
      clientX: r.left + 20,
      clientY: r.top + r.height / 2,
    };
    el.dispatchEvent(new PointerEvent('pointerdown', { ...options, button: 0, buttons: 1 }));
    const result = await drag(kind, name);
    el.dispatchEvent(new PointerEvent('pointerup', { ...options, button: 0, buttons: 0 }));
    return released(result);
  }

  /**
   * The whole bench in the page, for the desktop window: each table loaded in turn, the figures logged through
   * the host's log as one line, "workspace bench figures <JSON>", or "workspace bench failed <why>".
   */
  async function desktop(counts = [256, 1024]) {
    const host = window.__LUMATROPE_HOST__;
    const log = (message) => host.invoke('plugin:log|log', { level: 3, message });
    try {
      await until('the start table', () => shape()?.startsWith('64 frames'), 120_000);
      const withTransport = await until('with transport', () =>
        document.querySelector('input[title="Start and stop scanning together with the transport"]'),
      );
      if (withTransport.checked) withTransport.click();
      const runs = [];
      for (const count of counts) {
        await load(count);
        if (buttonNamed('Play', auditionBar())) await play();
        const pencil = await syntheticDrag('pencil', 'Frame editor');
        const slide = await slider();
        await showHarmonics();
        const harmonics = await syntheticDrag('harmonics', 'Harmonics editor');
        (await until('the Pencil tool', () => buttonNamed('Pencil'))).click();
        const scanned = await scan(count, 8, log);
        runs.push({ count, pencil, slider: slide, harmonics, scan: scanned });
      }
      await log(`workspace bench figures ${JSON.stringify(runs)}`);
    } catch (e) {
      await log(`workspace bench failed ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  window.__workspaceBench = {
    desktop,
    load,
    boxOf,
    showHarmonics,
    play,
    drag,
    released,
    slider,
    scan,
    watchedScan,
  };
})();
