import { describe, expect, it } from 'vitest';
import {
  draftRowName,
  fileManagerTexts,
  isSurgeFile,
  renameStartText,
  renameTarget,
  shownDraftName,
  shownFileName,
} from './libraryLabels';

describe('names in the library tree', () => {
  it.each([
    ['Pad.wav', 'Pad', false],
    ['Pad.WAVE', 'Pad', false],
    ['Lead.wt', 'Lead', true],
    ['Lead.WT', 'Lead', true],
    ['take.wav.wt', 'take.wav', true],
    ['v1.2 Bass.wav', 'v1.2 Bass', false],
  ])('%s shows as %s', (name, shown, surge) => {
    expect([shownFileName(name), isSurgeFile(name)]).toEqual([shown, surge]);
  });

  it.each([
    ['Growl', 'Growl'],
    ['  Growl ', 'Growl'],
    ['   ', 'Untitled'],
  ])('a draft named %j shows as %s', (name, shown) => {
    expect(shownDraftName(name)).toBe(shown);
  });

  it.each([
    ['a never-saved table under its name', { name: '  ' }, 'Untitled'],
    ['a file under its file name', { name: 'Edited name', origin: { path: '/gone/Pad.wav' } }, 'Pad.wav'],
  ])('a draft row shows %s', (_, state, shown) => {
    expect(draftRowName(state)).toBe(shown);
  });
});

describe('renaming a file', () => {
  it('starts from the name without its last extension', () => {
    expect(renameStartText('v1.2 Bass.wav')).toBe('v1.2 Bass');
  });

  it.each<[string, string, string | null]>([
    ['a new name, as typed', ' Deep Pad ', ' Deep Pad '],
    ['blanks', '   ', null],
    ['the same name', 'Pad', null],
    ['the same name in blanks', '  Pad ', null],
    ['the same name in another case', 'pad', 'pad'],
  ])('%s', (_, typed, target) => {
    expect(renameTarget(typed, 'Pad.wav')).toBe(target);
  });
});

describe('the reveal item', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'Show in File Explorer', 'show in File Explorer'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'Show in Finder', 'show in Finder'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Show in File Manager', 'show in the file manager'],
  ])('%s', (agent, label, shown) => {
    expect(fileManagerTexts(agent)).toEqual({ revealLabel: label, actionsTitle: `Duplicate, rename or ${shown} (or right-click)` });
  });
});
