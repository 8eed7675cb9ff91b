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

  const host = { invoke, listen };
  Object.defineProperty(host, '__emit', { value: emit });
  Object.defineProperty(window, '__LUMATROPE_HOST__', { value: Object.freeze(host), enumerable: false });
})();
