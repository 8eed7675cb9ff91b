// Test page script: one round trip per kind of bridge answer and per service, then the window is shown.
// Any failed check leaves the window hidden, which the launch test sees as the watchdog's warning.
const host = window.__LUMATROPE_HOST__;
const invoke = (cmd, args) => host.invoke(cmd, args);

async function rejection(promise) {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  throw new Error('expected a rejection');
}

// File bytes go outside the messages: the call answers a token, and the bytes cross the scheme with it.
const transfer = 'lumatrope://localhost/.transfer/';
async function settle(response) {
  if (!response.ok) throw await response.text();
  return response;
}
async function readBytes(path) {
  const { token } = await invoke('plugin:fs|read_file', { path });
  const pieces = [];
  let offset = 0;
  for (;;) {
    const part = new Uint8Array(await (await settle(await fetch(`${transfer}${token}?offset=${offset}`))).arrayBuffer());
    pieces.push(part);
    offset += part.length;
    if (part.length < 4 * 1024 * 1024) break;
  }
  const bytes = new Uint8Array(offset);
  pieces.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
  return bytes;
}
async function writeBytes(path, bytes) {
  const { token } = await invoke('plugin:fs|write_file', { path, size: bytes.length });
  let offset = 0;
  do {
    const piece = bytes.subarray(offset, offset + 4 * 1024 * 1024);
    await settle(await fetch(`${transfer}${token}?offset=${offset}`, { method: 'PUT', body: piece }));
    offset += piece.length;
  } while (offset < bytes.length);
  return null;
}

function expect(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(`${what}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
  }
}

async function check() {
  if (!host || typeof host.invoke !== 'function' || typeof host.listen !== 'function') throw new Error('no bridge');
  // No MIDI port is needed: the list is whatever the machine has, maybe nothing.
  const inputs = await invoke('midi_inputs');
  if (!Array.isArray(inputs) || inputs.some((name) => typeof name !== 'string')) {
    throw new Error(`midi_inputs: ${JSON.stringify(inputs)}`);
  }
  expect('midi_stop', await invoke('midi_stop', { names: 5 }), null);
  // A build without an update key checks nothing, and so has nothing to install.
  expect('update_check', await rejection(invoke('update_check', { pending: 1 })),
    'No public key is configured for updates, so none can be verified');
  expect('update_install', await rejection(invoke('update_install')), "There's no update to install");
  expect('unknown name', await rejection(invoke('Midi_stop')), 'command Midi_stop not found');
  expect('ungranted key', await rejection(invoke('plugin:window|close')),
    'plugin:window|close is not allowed for window "main"');
  expect('granted, not provided', await rejection(invoke('plugin:menu|new')), 'unsupported command');
  const bad = await rejection(invoke('midi_listen', { names: 'all' }));
  if (typeof bad !== 'string' || !bad.includes('names') || !bad.includes('midi_listen')) throw new Error(bad);

  // Files: nothing is reachable until a folder is chosen.
  const outside = await rejection(invoke('plugin:fs|read_dir', { path: '/etc' }));
  if (!String(outside).startsWith('forbidden path')) throw new Error(`outside: ${outside}`);
  const folder = await invoke('plugin:dialog|open', { options: { directory: true, recursive: true, title: 'Folder' } });
  const file = await invoke('plugin:path|join', { paths: [folder, 'a.wav'] });
  expect('join', file, `${folder}/a.wav`);
  expect('write_file', await writeBytes(file, new Uint8Array([1, 2, 3])), null);
  expect('exists', await invoke('plugin:fs|exists', { path: file }), true);
  expect('read_file', [...(await readBytes(file))], [1, 2, 3]);
  expect('mkdir', await invoke('plugin:fs|mkdir', { path: `${folder}/sub/deeper`, options: { recursive: true } }), null);
  expect('rename', await invoke('plugin:fs|rename', { oldPath: file, newPath: `${folder}/sub/b.wav` }), null);
  const entries = await invoke('plugin:fs|read_dir', { path: `${folder}/sub` });
  expect('read_dir', entries.map((e) => [e.name, e.isDirectory]).sort(), [['b.wav', false], ['deeper', true]]);
  // Paths that escaped the folder: the host checked the whole text, the system used it up to the NUL.
  const home = folder.slice(0, folder.lastIndexOf('/'));
  const nul = (key, cmd) => `invalid args \`${key}\` for command \`${cmd}\`: the path holds a NUL character`;
  const escapes = [
    ['write_file past a NUL', 'plugin:fs|write_file', { path: `${home}/evil\u0000/../library/x`, size: 1 },
      nul('path', 'write_file')],
    ['mkdir past a NUL', 'plugin:fs|mkdir', { path: `${home}/made\u0000/../library/y`, options: { recursive: true } },
      nul('path', 'mkdir')],
    ['rename past a NUL', 'plugin:fs|rename', { oldPath: `${home}/.profile\u0000/../library/z`, newPath: `${folder}/z` },
      nul('oldPath', 'rename')],
    ['read_file of a folder', 'plugin:fs|read_file', { path: `${folder}/sub` },
      `failed to read ${folder}/sub: it is a folder, not a file`],
    ['reveal outside the folder', 'plugin:opener|reveal_item_in_dir', { paths: [`${home}/.profile`] },
      `Couldn’t show ${home}/.profile: it is outside the folders chosen in Lumatrope`],
  ];
  for (const [what, cmd, args, error] of escapes) expect(what, await rejection(invoke(cmd, args)), error);
  const saved = await invoke('plugin:dialog|save', { options: { defaultPath: 'x.wav', filters: [{ name: 'WAV', extensions: ['wav'] }] } });
  expect('write the saved file', await writeBytes(saved, new Uint8Array(1)), null);
  // The next save dialog opens where the last one saved.
  expect('save again', await invoke('plugin:dialog|save', { options: { defaultPath: 'y.wav' } }), saved);
  expect('message', await invoke('plugin:dialog|message', {
    message: 'Discard unsaved changes to the current table?', title: 'Lumatrope', kind: 'warning',
    okLabel: 'Discard', cancelLabel: 'Cancel',
  }), 'Discard');

  if (typeof (await invoke('plugin:path|resolve_directory', { directory: 'Document' })) !== 'string') {
    throw new Error('resolve_directory');
  }
  const refusedUrl = await rejection(invoke('plugin:opener|open_url', { url: 'https://lumatrope.example.evil/' }));
  if (!String(refusedUrl).startsWith('Not allowed to open')) throw new Error(`open_url: ${refusedUrl}`);
  expect('log', await invoke('plugin:log|log', { level: 3, message: 'page line', location: 'check.js:60' }), null);
  expect('is_focused', typeof (await invoke('plugin:window|is_focused', { label: 'main' })), 'boolean');
  expect('zoom', await invoke('plugin:webview|set_webview_zoom', { label: 'main', value: 1 }), null);
  const unlisten = await host.listen('focus-gained', () => {});
  if (typeof unlisten !== 'function') throw new Error('listen gave no unlisten function');
  unlisten();

  expect('confirm', await window.confirm('Discard unsaved changes to the current table?'), true);

  expect('set_background_color', await invoke('plugin:window|set_background_color', { value: '#0e1013' }), null);
  await invoke('plugin:window|show');

  // The rest takes longer than the window may wait to be shown.
  // A table's worth of bytes crosses whole, and the small calls made around it keep their order.
  const bytes = new Uint8Array(2 * 1024 * 1024).map((_, i) => (i * 7 + (i >> 11)) & 255);
  const around = [invoke('plugin:log|log', { level: 3, message: 'in order 1' })];
  around.push(writeBytes(`${folder}/table.wav`, bytes));
  for (let i = 2; i <= 6; ++i) around.push(invoke('plugin:log|log', { level: 3, message: `in order ${i}` }));
  await Promise.all(around);
  // One large enough to be decoded on the pool holds the small one made after it.
  await Promise.all([
    invoke('plugin:log|log', { level: 3, message: `in order 7\n${'x'.repeat(100000)}` }),
    invoke('plugin:log|log', { level: 3, message: 'in order 8' }),
  ]);
  const back = await readBytes(`${folder}/table.wav`);
  expect('read a table back', back.length === bytes.length && back.every((b, i) => b === bytes[i]), true);

  // Hostile calls, sent as a hostile page would, past the bridge script: each is refused with the host's
  // answer, and the host stays up.
  const channel = window.webkit.messageHandlers.lumatrope;
  const nest = (levels, open = '[', close = ']') => `${open.repeat(levels)}1${close.repeat(levels)}`;
  const tooDeep = (cmd) => `invalid args for command ${cmd}: the arguments are nested more than 64 levels deep`;
  const colourText = 'invalid args `value` for command `set_background_color`: expected "#rrggbb" or [r, g, b, a] '
    + 'with channels 0–255, found ';
  const hostile = [
    ['a colour nested 300,000 levels deep', 'plugin:window|set_background_color', `{"value":${nest(300000)}}`,
      tooDeep('plugin:window|set_background_color')],
    // As deep as a call within the bridge's 1 MiB can nest objects.
    ['a log level nested 170,000 levels deep', 'plugin:log|log',
      `{"message":"m","level":${nest(170000, '{"a":', '}')}}`, tooDeep('plugin:log|log')],
    ['an app command nested 300,000 levels deep', 'midi_listen', `{"names":${nest(300000)}}`, tooDeep('midi_listen')],
    ['a colour list of 200,000 items', 'plugin:window|set_background_color', `{"value":[${'7,'.repeat(199999)}7]}`,
      `${colourText}a list of 200000 items`],
    ['a log line past 1 MiB', 'plugin:log|log', `{"level":3,"message":"${'x'.repeat(2 * 1024 * 1024)}"}`,
      'the bridge refused a call larger than 1 MiB'],
  ];
  for (const [what, cmd, args, error] of hostile) {
    expect(what, JSON.parse(await channel.postMessage(`{"cmd":${JSON.stringify(cmd)},"args":${args}}`)), { error });
  }

  await invoke('plugin:log|log', { level: 3, message: 'hostile calls refused' });
}

// The test build answers a message titled "Probe" with its mode: "menu" and a zoom ("menu 1.5") makes this page one
// select at that zoom, whose popup the launch test measures, instead of the checks.
const probe = (message) => invoke('plugin:dialog|message', { message, title: 'Probe', kind: 'info' });

async function menuPage(zoom) {
  const select = document.createElement('select');
  select.setAttribute('aria-label', 'Frame size in file');
  for (const size of ['256', '512', '1024', '2048']) select.add(new Option(size));
  Object.assign(select.style, { position: 'fixed', left: '20px', top: '20px', width: '160px', height: '24px' });
  select.addEventListener('change', () => {
    invoke('plugin:log|log', { level: 3, message: `chosen ${select.value}` });
  });
  document.body.replaceChildren(select);
  await invoke('plugin:webview|set_webview_zoom', { label: 'main', value: zoom });
  await invoke('plugin:window|show');
  await invoke('plugin:log|log', { level: 3, message: 'menu page ready' });
}

const log = (message) => invoke('plugin:log|log', { level: 3, message });
const fixed = (element, left, top, width, height) =>
  Object.assign(element.style, { position: 'fixed', left, top, width, height, margin: '0' });

// "long menu": a select of 100,000 options, one of them with a 1 MB label, the one in the middle chosen. The main
// loop is timed from the moment it is ready until a choice from its popup reaches the page.
async function longMenuPage() {
  const select = document.createElement('select');
  select.setAttribute('aria-label', 'Frame');
  for (let i = 0; i < 100000; ++i) select.add(new Option(i === 50001 ? 'L'.repeat(1 << 20) : `Frame ${i}`, `v${i}`));
  select.selectedIndex = 50000;
  fixed(select, '20px', '20px', '160px', '24px');
  select.addEventListener('change', async () => {
    log(`chosen ${select.value} ${JSON.stringify(await probe('report'))}`);
  });
  document.body.replaceChildren(select);
  await invoke('plugin:window|show');
  await probe('reset');
  await log('menu page ready');
}

// "long title" and "svg title": the whole window under one element whose tooltip has 5 MB of text, from its `title`
// or from an SVG <title>; a click on it reports the main loop's longest stall since the element was made.
async function longTitlePage(svg) {
  const text = `${'T'.repeat(5 * 1024 * 1024)}\nend`;
  let target;
  if (svg) {
    target = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    const title = document.createElementNS('http://www.w3.org/2000/svg', 'title');
    title.textContent = text;
    const rect = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
    rect.setAttribute('width', '100%');
    rect.setAttribute('height', '100%');
    rect.setAttribute('fill', '#345');
    rect.append(title);
    target.append(rect);
  } else {
    target = document.createElement('div');
    target.style.background = '#345';
  }
  fixed(target, '0', '0', '100vw', '100vh');
  target.addEventListener('click', async () => log(`title figures ${JSON.stringify(await probe('report'))}`));
  await invoke('plugin:window|show');
  await probe('reset');
  if (!svg) {
    // The page's world can't reach the host's script: its own observer and attribute functions, stubbed here,
    // are not the ones that script uses.
    const { getAttribute, setAttribute } = Element.prototype;
    const { MutationObserver } = window;
    window.MutationObserver = class {
      observe() {}
    };
    Element.prototype.getAttribute = () => null;
    Element.prototype.setAttribute = () => {};
    // A title set on the element in the page, and one on an element that joins the page with it already set.
    document.body.replaceChildren(target);
    target.title = text;
    const late = document.createElement('span');
    late.title = `a\u0000b\tc${'x'.repeat(400)}`;
    await new Promise((done) => setTimeout(done, 0));
    target.append(late);
    await new Promise((done) => setTimeout(done, 0));
    Object.assign(Element.prototype, { getAttribute, setAttribute });
    window.MutationObserver = MutationObserver;
    const cut = target.title;
    await log(`title read back ${cut.length} ${JSON.stringify(cut.slice(-3))} ${JSON.stringify(late.title.slice(0, 6))} ${late.title.length}`);
  } else {
    document.body.replaceChildren(target);
  }
  await log('title page ready');
}

// Where a tooltip can come from that the title guard's watch of the document's own tree doesn't reach, each as an
// element showing a tooltip of `text`.
const xlink = 'http://www.w3.org/1999/xlink';
const svgNs = 'http://www.w3.org/2000/svg';
const titled = (text, background) => {
  const inner = document.createElement('div');
  Object.assign(inner.style, { width: '100%', height: '100%', background });
  inner.title = text;
  return inner;
};
const svgWith = (fill) => {
  const svg = document.createElementNS(svgNs, 'svg');
  const rect = document.createElementNS(svgNs, 'rect');
  for (const [name, value] of [['width', '100%'], ['height', '100%'], ['fill', fill]]) rect.setAttribute(name, value);
  return { svg, rect };
};
const tooltipSources = {
  // A root attached once its host is in the page (`joined`), and one attached before: the guard sees neither tree.
  'open shadow root': (text) => {
    const host = document.createElement('div');
    return Object.assign(host, { joined: () => host.attachShadow({ mode: 'open' }).append(titled(text, '#453')) });
  },
  'open shadow root made before it joins': (text) => {
    const host = document.createElement('div');
    host.attachShadow({ mode: 'open' }).append(titled(text, '#345'));
    return host;
  },
  'closed shadow root': (text) => {
    const host = document.createElement('div');
    host.attachShadow({ mode: 'closed' }).append(titled(text, '#435'));
    return host;
  },
  'SVG <title>': (text) => {
    const { svg, rect } = svgWith('#354');
    const title = document.createElementNS(svgNs, 'title');
    title.textContent = text;
    rect.append(title);
    svg.append(rect);
    return svg;
  },
  'xlink:title': (text) => {
    const { svg, rect } = svgWith('#543');
    const link = document.createElementNS(svgNs, 'a');
    link.setAttributeNS(xlink, 'xlink:title', text);
    link.append(rect);
    svg.append(link);
    return svg;
  },
};

// "tooltip sources": a 1 MB tooltip from each of tooltipSources, in a row of columns 130 pixels wide from (20, 20),
// each text its own letter ("A", "B", …) repeated. While the page runs it logs each tooltip GTK shows, as GTK holds
// its text, and a click reports the main loop's longest stall since the page was ready. "tooltip NAME": the one
// source of that name over the whole window, for `make bench`.
async function tooltipPage(only) {
  const names = only ? [only] : Object.keys(tooltipSources);
  const targets = names.map((name, i) => {
    const target = tooltipSources[name](`${String.fromCharCode(65 + i).repeat(1 << 20)}\nend`);
    if (only) fixed(target, '0', '0', '100vw', '100vh');
    else fixed(target, `${20 + 150 * i}px`, '20px', '130px', '300px');
    return target;
  });
  document.body.replaceChildren(...targets);
  for (const target of targets) target.joined?.();
  document.addEventListener('click', async () => log(`tooltip figures ${JSON.stringify(await probe('report'))}`));
  await invoke('plugin:window|show');
  await probe('reset');
  await log('tooltip page ready');
  for (let last = ''; ; ) {
    const shown = await probe('tooltip');
    const now = shown ? `tooltip ${shown.head[0]} ${shown.chars} ${JSON.stringify(shown.tail)}` : '';
    if (now && now !== last) await log(now);
    last = now;
    await new Promise((done) => setTimeout(done, 50));
  }
}

// "log flood S": S seconds of log calls as fast as the bridge takes them, 64 in flight, numbered, of every kind: short
// ones, ones of 64 KiB and past it (cut by the host), ones of control characters; then the main loop's longest stall
// since the flood began and the number of the last record.
async function logFloodPage(seconds) {
  await invoke('plugin:window|show');
  await probe('reset');
  const kinds = [
    (i) => `flood ${i}`,
    (i) => `flood ${i} ${'x'.repeat(70000)}`,
    (i) => `flood ${i} ${'\u0001['.repeat(5000)}`,
    (i) => `flood ${i} ${'\u00e9'.repeat(2000)}`,
  ];
  const end = performance.now() + seconds * 1000;
  let next = 0;
  const worker = async () => {
    while (performance.now() < end) {
      const i = next++;
      await log(kinds[i % kinds.length](i));
    }
  };
  await Promise.all(Array.from({ length: 64 }, worker));
  await log(`flood figures ${JSON.stringify({ ...(await probe('report')), last: next - 1 })}`);
}

// "log kib N": N records of 1 KiB each, one after the other, then "logged N KiB".
async function logKibPage(kib) {
  await invoke('plugin:window|show');
  for (let i = 0; i < kib; ++i) await log(`filler ${i} ${'f'.repeat(1000)}`);
  await log(`logged ${kib} KiB`);
}

// "large call": a call of 100 MB sent past the bridge script, refused by its size, three times; then the main loop's
// longest stall meanwhile.
async function largeCallPage() {
  await invoke('plugin:window|show');
  const channel = window.webkit.messageHandlers.lumatrope;
  const call = `{"cmd":"plugin:log|log","args":{"level":3,"message":"${'x'.repeat(100_000_000)}"}}`;
  const stalls = [];
  for (let run = 0; run < 3; ++run) {
    await probe('reset');
    const answer = JSON.parse(await channel.postMessage(call));
    expect('the 100 MB call', answer, { error: 'the bridge refused a call larger than 1 MiB' });
    stalls.push((await probe('report')).stallMs);
  }
  await log(`large call figures ${JSON.stringify({ stallsMs: stalls })}`);
}

async function start() {
  const mode = await probe('mode');
  if (mode.startsWith('menu ')) return menuPage(Number(mode.slice(5)));
  if (mode === 'long menu') return longMenuPage();
  if (mode === 'long title') return longTitlePage(false);
  if (mode === 'svg title') return longTitlePage(true);
  if (mode === 'tooltip sources') return tooltipPage(null);
  if (mode.startsWith('tooltip ')) return tooltipPage(mode.slice(8));
  if (mode.startsWith('log flood ')) return logFloodPage(Number(mode.slice(10)));
  if (mode.startsWith('log kib ')) return logKibPage(Number(mode.slice(8)));
  if (mode === 'large call') return largeCallPage();
  return check();
}

start().catch((err) => {
  const text = `check failed: ${err && err.message ? err.message : err}`;
  document.body.textContent = text;
  invoke('plugin:log|log', { level: 5, message: text }).catch(() => {});
});
