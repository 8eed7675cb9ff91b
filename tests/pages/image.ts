// Test page: the real image worker behind the page's reader, for the browser tests to read luma maps of pictures
// they draw and for the benchmark to time a picture made into a table.
import { dspReady } from '../../src/lib/dsp/dsp';
import { ImageReader } from '../../src/lib/importing/imageReader';
import { defaultImageSettings, imageLineWidth, imageToFrames, type LumaMap } from '../../src/lib/importing/imageToTable';
import type { ImageOrientation } from '../../src/lib/importing/imageWorkerMessages';

/** A reader whose picture is held, and a way to ask it for one map. */
async function openReader(
  file: File,
): Promise<{ map(width: number, lines: number, orientation: ImageOrientation): Promise<LumaMap>; close(): void }> {
  let answer: ((map: LumaMap) => void) | undefined;
  let refuse: ((message: string) => void) | undefined;
  const reader = new ImageReader(file, {
    onmap: (map) => answer?.(map),
    onfailure: (f) => refuse?.(f.message),
  });
  await reader.decoded;
  return {
    map: (width, lines, orientation) =>
      new Promise<LumaMap>((resolve, reject) => {
        answer = resolve;
        refuse = reject;
        reader.request(width, lines, orientation);
      }),
    close: () => reader.close(),
  };
}

const median = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

const imagePage = {
  /** The luma map of the picture at width × lines, as plain numbers. */
  async luma(file: File, width: number, lines: number, orientation: ImageOrientation): Promise<number[]> {
    const reader = await openReader(file);
    try {
      return Array.from((await reader.map(width, lines, orientation)).data);
    } finally {
      reader.close();
    }
  },

  /**
   * A picture `widthPx` wide made into `frames` frames of `frameSize`: the luma map asked of the worker holding
   * the decoded picture, then the frames built from it with the dialog's defaults. The median of `runs`, in ms.
   */
  async toTable(widthPx: number, frames: number, frameSize: number, runs: number): Promise<{ ms: number; lumaMs: number }> {
    await dspReady();
    const canvas = new OffscreenCanvas(widthPx, Math.round(widthPx / 2));
    const ctx = canvas.getContext('2d')!;
    const gradient = ctx.createLinearGradient(0, 0, widthPx, canvas.height);
    gradient.addColorStop(0, '#102040');
    gradient.addColorStop(0.5, '#f0c080');
    gradient.addColorStop(1, '#203010');
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, widthPx, canvas.height);
    for (let k = 0; k < 200; k++) {
      ctx.fillStyle = `hsl(${k * 37} 60% ${30 + (k % 50)}%)`;
      ctx.fillRect((k * 97) % widthPx, (k * 53) % canvas.height, 40, 30);
    }
    const file = new File([await canvas.convertToBlob({ type: 'image/png' })], 'bench.png', { type: 'image/png' });
    const reader = await openReader(file);
    const settings = {
      ...defaultImageSettings(frameSize),
      axes: [{ role: 'image', count: frames }, ...defaultImageSettings(frameSize).axes.slice(1)],
    };
    const times: number[] = [];
    const lumaTimes: number[] = [];
    try {
      for (let i = 0; i < runs + 2; i++) {
        const t0 = performance.now();
        const map = await reader.map(imageLineWidth(settings), frames, 'rows');
        const t1 = performance.now();
        imageToFrames(map.data, settings);
        // The first runs warm the code up.
        if (i < 2) continue;
        times.push(performance.now() - t0);
        lumaTimes.push(t1 - t0);
      }
    } finally {
      reader.close();
    }
    return { ms: median(times), lumaMs: median(lumaTimes) };
  },
};

declare global {
  interface Window {
    __image: typeof imagePage;
  }
}

window.__image = imagePage;
void dspReady().then(() => (document.body.dataset.ready = '1'));
