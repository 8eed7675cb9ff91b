// Font lists cut down to what a machine shows: the families a list names, the probe that tells a shown family from
// one passed over, and the lists that come out, against a stand-in machine that resolves lists as a browser does.
import { describe, expect, it } from 'vitest';
import { contextMeasure, familyShows, fontFamilies, shownFamilies, type MeasureText } from './fontLists';

/** A machine with these installed faces and their widths; a list resolves to its first installed family. */
function machine(installed: Record<string, number>, refuses: string[] = []): MeasureText {
  return (font) => {
    const families = fontFamilies(font.replace(/^\S+ /, ''));
    if (families.some((f) => refuses.includes(f))) return null;
    const face = families.find((f) => f in installed);
    return face === undefined ? 0 : installed[face];
  };
}

const theme = '-apple-system, BlinkMacSystemFont, "Segoe UI", Inter, system-ui, sans-serif';
const mono = 'ui-monospace, "SF Mono", Menlo, Consolas, monospace';

describe('fontFamilies', () => {
  it.each([
    [theme, ['-apple-system', 'BlinkMacSystemFont', '"Segoe UI"', 'Inter', 'system-ui', 'sans-serif']],
    [` "A, B" ,  'C'  ,mono `, ['"A, B"', "'C'", 'mono']],
    ['serif', ['serif']],
    ['', []],
  ])('%s', (list, families) => expect(fontFamilies(list)).toEqual(families));
});

describe('familyShows', () => {
  const linux = machine({ monospace: 600, serif: 610, Inter: 550, 'sans-serif': 580 });
  it.each([
    ['Inter', true],
    ['"Segoe UI"', false],
    ['system-ui', false],
  ])('%s on a machine with Inter only', (family, shows) => expect(familyShows(family, linux)).toBe(shows));

  it('takes a face that happens to measure as one generic for shown, through the other', () => {
    expect(familyShows('Twin', machine({ monospace: 600, serif: 610, Twin: 600 }))).toBe(true);
  });

  it('keeps a family whose font text is refused, since nothing can be told about it', () => {
    expect(familyShows('ui-monospace', machine({ monospace: 600, serif: 610 }, ['ui-monospace']))).toBe(true);
  });
});

describe('shownFamilies', () => {
  it.each([
    ['none of the named fonts installed', {}, 'sans-serif', 'monospace'],
    ['Inter and Menlo installed', { Inter: 550, Menlo: 590 }, 'Inter, sans-serif', 'Menlo, monospace'],
  ])('%s', (_, faces, font, monoList) => {
    const measure = machine({ monospace: 600, serif: 610, 'sans-serif': 580, ...faces });
    const shown = (family: string) => familyShows(family, measure);
    expect([shownFamilies(theme, shown), shownFamilies(mono, shown)]).toEqual([font, monoList]);
  });

  it('gives back a list that loses nothing as written, and never asks about its last family', () => {
    const asked: string[] = [];
    expect(shownFamilies(' A,  B ', (f) => (asked.push(f), true))).toBe('A,  B');
    expect(asked).toEqual(['A']);
  });
});

describe('contextMeasure', () => {
  it('tells a refused font text from an accepted one', () => {
    // A context keeps its font when handed a text it cannot parse, as canvases do.
    let font = '10px sans-serif';
    const ctx = {
      get font() {
        return font;
      },
      set font(text: string) {
        if (!text.startsWith('bad')) font = text;
      },
      measureText: () => ({ width: font.length }) as TextMetrics,
    };
    const measure = contextMeasure(ctx);
    expect(measure('40px serif')).toBe('40px serif'.length);
    expect(measure('bad font')).toBeNull();
  });
});
