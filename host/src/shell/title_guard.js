// The host's own script, in a script world of its own (the page can neither see nor change it): every `title` the
// page sets is cut to a size a tooltip can lay out, and its control characters replaced, as it is set, so that its
// megabytes never cross to the host (the window cuts every tooltip's text too, before GTK lays it out). The
// observer's records come before the next event is handled, so no pointer reaches a title before it is cut. A text
// it made is one it leaves as it is, so the change it makes brings no second one.
(() => {
  const limit = 300;
  const breaks = /[\t\n\v\f\r\u0085\u2028\u2029]/g;
  const controls = /[\u0000-\u001f\u007f-\u009f]/g;
  const tidy = (element) => {
    const title = element.getAttribute('title');
    if (title === null) return;
    let shown = title;
    if (shown.length > limit) {
      // Cut between characters: a surrogate pair goes whole.
      let end = limit - 1;
      const last = shown.charCodeAt(end - 1);
      if (last >= 0xd800 && last <= 0xdbff) end -= 1;
      shown = `${shown.slice(0, end)}\u2026`;
    }
    shown = shown.replace(breaks, ' ').replace(controls, '\ufffd');
    if (shown !== title) element.setAttribute('title', shown);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        tidy(record.target);
        continue;
      }
      for (const node of record.addedNodes) {
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        tidy(node);
        for (const element of node.querySelectorAll('[title]')) tidy(element);
      }
    }
  }).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['title']});
})();
