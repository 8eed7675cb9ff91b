// The page's side of the host bridge, injected at document start: window.__LUMATROPE_HOST__.
(() => {
  'use strict';
  if (window.__LUMATROPE_HOST__ || !window.webkit || !window.webkit.messageHandlers.lumatrope) return;
  const channel = window.webkit.messageHandlers.lumatrope;
  const listeners = new Map();

  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };

  // Resolves with the command's JSON answer; rejects with the host's error text, unchanged.
  const invoke = (cmd, args = {}) => {
    let message;
    try {
      if (args instanceof ArrayBuffer) message = { cmd, raw: toBase64(new Uint8Array(args)) };
      else if (ArrayBuffer.isView(args))
        message = { cmd, raw: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
      else message = { cmd, args };
      message = JSON.stringify(message);
    } catch (err) {
      return Promise.reject(`the arguments of ${cmd} cannot be sent: ${err && err.message ? err.message : err}`);
    }
    return channel.postMessage(message).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if ('error' in answer) throw answer.error;
        return answer.ok;
      },
      (err) => {
        throw err && err.message ? err.message : String(err);
      },
    );
  };

  // Resolves with a function that removes the handler again. The host is told, so it sends only the
  // events a page listens to, and the permission table governs listening like any other service call.
  const listen = (event, handler) =>
    invoke('plugin:event|listen', { event }).then((eventId) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return () => {
        if (!set.delete(entry)) return;
        invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
      };
    });

  // Called by the host on the page's main thread with the event's payload as JSON text.
  const emit = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set) return;
    const payload = JSON.parse(payloadText);
    for (const entry of [...set]) {
      try {
        entry.handler({ event, payload });
      } catch (err) {
        console.error(err);
      }
    }
  };

  // The dialog service's page part: alert becomes the native message box, and confirm the native
  // confirmation, which answers asynchronously (a promise of true for OK).
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: String(message ?? ''), title: 'Lumatrope', kind: 'info' }).catch(
      () => {},
    );
  };
  window.confirm = (message) =>
    invoke('plugin:dialog|message', {
      message: String(message ?? ''),
      title: 'Lumatrope',
      kind: 'info',
      okLabel: 'OK',
      cancelLabel: 'Cancel',
    }).then((label) => label === 'OK');

  // The opener's page part: a primary-button click the page left alone, on a link that opens elsewhere
  // (target "_blank", or Ctrl or Shift held) to a web, mail or telephone address, goes to the opener.
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });

  const host = { invoke, listen };
  Object.defineProperty(host, '__emit', { value: emit });
  Object.defineProperty(window, '__LUMATROPE_HOST__', { value: Object.freeze(host), enumerable: false });
})();
