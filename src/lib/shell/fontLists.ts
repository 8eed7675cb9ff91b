// The theme's font lists cut down to the families this machine can show. WebKitGTK looks up each family of a list
// through fontconfig for every font description the page uses (each size, weight and style), and a family that is not
// installed costs a whole match every time without ever being chosen: with the lists' Apple and Windows fonts that
// was most of the first layout's time. Leaving out what cannot be shown changes nothing on screen, since a family
// that is not there is passed over anyway. The lists are tried out in a worker, beside the rest of the start.

/** The families of a CSS font list, in order, each as written (quotes kept). */
export function fontFamilies(list: string): string[] {
  const families: string[] = [];
  let current = '';
  let quote = '';
  for (const c of list) {
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ',') {
      families.push(current.trim());
      current = '';
      continue;
    }
    current += c;
  }
  families.push(current.trim());
  return families.filter((f) => f !== '');
}

/**
 * The list without the families `shown` says the machine cannot show; the last family, the fallback that always
 * resolves, is never asked about and always kept. A list that loses nothing comes back as it was written.
 */
export function shownFamilies(list: string, shown: (family: string) => boolean): string {
  const families = fontFamilies(list);
  const kept = families.filter((family, i) => i === families.length - 1 || shown(family));
  return kept.length === families.length ? list.trim() : kept.join(', ');
}

/** What a text measures in a font, or null where the font text is refused. */
export type MeasureText = (font: string) => number | null;

const probeSize = '40px';

/**
 * Whether a family shows in place of a generic one: text in "family, monospace" and in "family, serif" measures as the
 * generic alone in both only when the family is passed over. Where a font text is refused the family is kept, as
 * nothing can be told about it.
 */
export function familyShows(family: string, measure: MeasureText): boolean {
  for (const generic of ['monospace', 'serif']) {
    const alone = measure(`${probeSize} ${generic}`);
    const withFamily = measure(`${probeSize} ${family}, ${generic}`);
    if (alone === null || withFamily === null || alone !== withFamily) return true;
  }
  return false;
}

// Wide and narrow letters and digits, so that two different faces cannot come out the same width.
const probeText = 'mmmmmmwwwwwlllliiii0123456789 The quick brown fox';

/** Measures on a 2D context; a font text the context refuses leaves its font as it was, which tells it apart. */
export function contextMeasure(ctx: Pick<CanvasRenderingContext2D, 'font' | 'measureText'>): MeasureText {
  const refused = '1px cursive';
  return (font) => {
    ctx.font = refused;
    ctx.font = font;
    return ctx.font === refused ? null : ctx.measureText(probeText).width;
  };
}

/** Resolves once every style sheet the document links has loaded or failed. */
export function whenStyled(doc: Document = document): Promise<void> {
  const pending = [...doc.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].filter((link) => !link.sheet);
  return Promise.all(
    pending.map(
      (link) =>
        new Promise<void>((done) => {
          link.addEventListener('load', () => done(), { once: true });
          link.addEventListener('error', () => done(), { once: true });
        }),
    ),
  ).then(() => {});
}

/** The tokens that hold font lists. */
const fontTokens = ['--font', '--mono'] as const;

// A worker that cannot answer (no offscreen canvas, a failed load) leaves the lists whole; past this the start goes on
// without its answer.
const answerLimitMs = 1000;

function probeInWorker(lists: string[]): Promise<(string | null)[] | null> {
  return new Promise((done) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('../../workers/fontProbe.ts', import.meta.url), { type: 'module', name: 'fonts' });
    } catch {
      done(null);
      return;
    }
    const finish = (answer: (string | null)[] | null) => {
      clearTimeout(limit);
      worker.terminate();
      done(answer);
    };
    const limit = setTimeout(() => finish(null), answerLimitMs);
    worker.onmessage = (e: MessageEvent<(string | null)[] | null>) => finish(Array.isArray(e.data) ? e.data : null);
    worker.onerror = () => finish(null);
    worker.postMessage(lists);
  });
}

/**
 * Replaces the root's `--font` and `--mono` by what of them this machine shows, as inline values on the root, which
 * every style rule and every canvas reads the tokens from. Never fails: where nothing can be told the lists stay whole.
 */
export async function narrowFontLists(root: HTMLElement = document.documentElement): Promise<void> {
  try {
    await whenStyled(root.ownerDocument);
    const style = getComputedStyle(root);
    const lists = fontTokens.map((token) => style.getPropertyValue(token).trim());
    if (lists.every((list) => list === '')) return;
    const narrowed = await probeInWorker(lists);
    narrowed?.forEach((list, i) => {
      if (typeof list === 'string' && list !== '' && list !== lists[i]) root.style.setProperty(fontTokens[i], list);
    });
  } catch {
    // The whole lists only cost time.
  }
}
