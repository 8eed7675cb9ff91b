// Where the workspace's keys reach the table: undo and redo from a control that keeps the focus, the control's
// own keys left to it, and nothing from where a person types.
import { describe, expect, it } from 'vitest';
import { handleShortcut, type KeyTarget, type ShortcutActions } from './shortcuts';

function actions(calls: string[]): ShortcutActions {
  const doc = {
    undo: () => calls.push('undo'),
    redo: () => calls.push('redo'),
    select: (i: number) => calls.push(`select ${i}`),
    selected: 3,
    is2D: false,
    is3D: false,
    cols: 1,
    layer: 0,
    layerSize: 64,
    frameCount: 64,
    multi: false,
  };
  return {
    dialogOpen: () => false,
    pluginHost: false,
    doc: doc as unknown as ShortcutActions['doc'],
    openFiles: () => calls.push('open'),
  };
}

const input = (type: string): KeyTarget => ({ tagName: 'INPUT', type });

describe('handleShortcut', () => {
  it.each([
    { on: 'a slider', target: input('range'), key: 'z', shift: false, calls: ['undo'] },
    { on: 'a slider', target: input('range'), key: 'Z', shift: true, calls: ['redo'] },
    { on: 'a check box', target: input('checkbox'), key: 'z', shift: false, calls: ['undo'] },
    { on: 'a select', target: { tagName: 'SELECT' }, key: 'z', shift: false, calls: ['undo'] },
    { on: 'a slider, ⌘O', target: input('range'), key: 'o', shift: false, calls: [] },
    { on: 'a text field', target: input('text'), key: 'z', shift: false, calls: [] },
    { on: 'a text area', target: { tagName: 'TEXTAREA' }, key: 'z', shift: false, calls: [] },
  ])('⌘$key on $on', ({ target, key, shift, calls }) => {
    const seen: string[] = [];
    let prevented = false;
    const event = { key, ctrlKey: true, metaKey: false, shiftKey: shift, target, preventDefault: () => (prevented = true) };
    handleShortcut(event as unknown as KeyboardEvent, actions(seen));
    expect([seen, prevented]).toEqual([calls, calls.length > 0]);
  });

  it.each([
    { on: 'a slider', target: input('range'), calls: [] },
    { on: 'the page', target: { tagName: 'DIV' }, calls: ['select 4'] },
  ])('leaves → on $on to it', ({ target, calls }) => {
    const seen: string[] = [];
    const event = { key: 'ArrowRight', ctrlKey: false, metaKey: false, shiftKey: false, target, preventDefault: () => {} };
    handleShortcut(event as unknown as KeyboardEvent, actions(seen));
    expect(seen).toEqual(calls);
  });
});
