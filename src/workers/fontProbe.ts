// The font probe: given font lists, answers each without the families this machine cannot show (see fontLists).
import { contextMeasure, familyShows, shownFamilies } from '../lib/shell/fontLists';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<string[]>) => void) | null;
  postMessage(message: (string | null)[] | null): void;
};

scope.onmessage = (event) => {
  const ctx = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(1, 1).getContext('2d') : null;
  if (!ctx) {
    scope.postMessage(null);
    return;
  }
  const measure = contextMeasure(ctx);
  scope.postMessage(event.data.map((list) => (list ? shownFamilies(list, (family) => familyShows(family, measure)) : null)));
};
