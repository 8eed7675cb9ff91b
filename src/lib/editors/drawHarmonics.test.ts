// The harmonics picture on a recording context: where each bar's level or phase lands, and the harmonic numbers.
import { describe, expect, it } from 'vitest';
import { drawHarmonics, type HarmonicsContext, type HarmonicsPicture } from './drawHarmonics';

interface Op {
  op: 'rect' | 'text';
  style: string;
  args: number[];
  text?: string;
}

function record(): { ctx: HarmonicsContext; ops: Op[] } {
  const ops: Op[] = [];
  const ctx = {
    fillStyle: '',
    font: '',
    textAlign: 'start',
    fillRect(...args: number[]) {
      ops.push({ op: 'rect', style: String(this.fillStyle), args });
    },
    fillText(text: string, ...args: number[]) {
      ops.push({ op: 'text', style: String(this.fillStyle), args, text });
    },
    // Six pixels a digit, about what 10-pixel monospace digits take.
    measureText: (text: string) => ({ width: 6 * text.length }) as TextMetrics,
  } as HarmonicsContext & { fillStyle: string };
  return { ctx, ops };
}

const palette = { line: 'L', lineStrong: 'S', textFaint: 'T', mono: 'mono', accentRgb: '1, 2, 3' };
// 8 bars over 80 × 50: slots of 10 pixels, bars 8 wide from 10·(k − 1) + 1.
const w = 80;
const h = 50;
const accent = (ops: Op[]) => ops.filter((o) => o.style.startsWith('rgba'));

function draw(picture: Partial<HarmonicsPicture>) {
  const { ctx, ops } = record();
  const full: HarmonicsPicture = { mode: 'level', bars: 8, labels: false, magnitudes: [], phases: [], scale: 1, ...picture };
  drawHarmonics(ctx, w, h, full, palette);
  return ops;
}

describe('drawHarmonics', () => {
  it('draws a level as a square-root height on the bottom edge, and nothing for bins past the spectrum', () => {
    const ops = draw({ magnitudes: [0.9, 0.25, 1], scale: 1 });
    // Every bar's slot first, over the full height.
    expect(ops.filter((o) => o.style === 'L').map((o) => o.args[0])).toEqual([1, 11, 21, 31, 41, 51, 61, 71]);
    expect(accent(ops)).toEqual([
      { op: 'rect', style: 'rgba(1, 2, 3, 0.675)', args: [1, h - 24, 8, 24] },
      { op: 'rect', style: 'rgba(1, 2, 3, 1)', args: [11, 2, 8, 48] },
    ]);
  });

  it('draws a phase from the centre line, +π up, faint for a weak harmonic, and the centre line last', () => {
    const ops = draw({ mode: 'phase', magnitudes: [0, 1, 0.0625, 0], phases: [0, Math.PI / 2, -Math.PI, 2], scale: 1 });
    const c = h / 2;
    expect(accent(ops).slice(0, 4)).toEqual([
      { op: 'rect', style: 'rgba(1, 2, 3, 1)', args: [1, c - 11.5, 8, 11.5] },
      { op: 'rect', style: 'rgba(1, 2, 3, 0.4)', args: [11, c, 8, 23] },
      // An absent harmonic (its phase rounding noise), and one past the spectrum, mark the centre faintly.
      { op: 'rect', style: 'rgba(1, 2, 3, 0.2)', args: [21, c, 8, 1.5] },
      { op: 'rect', style: 'rgba(1, 2, 3, 0.2)', args: [31, c, 8, 1.5] },
    ]);
    expect(ops.at(-1)).toEqual({ op: 'rect', style: 'S', args: [0, c - 0.5, w, 1] });
  });

  it.each([
    ['centred over its slot, the last kept inside the box', 240, [5, 75, 155, 234]],
    ['kept whole at the edges of narrow bars', 48, [3, 15, 31, 42]],
  ])('numbers the first bar and every eighth, %s', (_name, width, xs) => {
    const { ctx, ops } = record();
    drawHarmonics(ctx, width, h, { mode: 'level', bars: 24, labels: true, magnitudes: [], phases: [], scale: 1 }, palette);
    expect(ops.filter((o) => o.op === 'text').map((o) => [o.text, ...o.args])).toEqual([
      ['1', xs[0], 12],
      ['8', xs[1], 12],
      ['16', xs[2], 12],
      ['24', xs[3], 12],
    ]);
  });
});
