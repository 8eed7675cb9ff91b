import { describe, expect, it } from 'vitest';
import { discardQuestion, guardUnsavedWork, unsavedTables } from './unsavedWork';

const draft = (name: string) => ({ state: { name } }) as never;

describe('the question before unsaved work is thrown away', () => {
  it.each([
    ['nothing unsaved', undefined, [], 'Quit', null],
    ['the current table', ' Pad ', [], 'Quit', 'Quit and discard unsaved changes to “Pad”?'],
    ['one draft without a name', undefined, ['  '], 'Update', 'Update and discard unsaved changes to “Untitled”?'],
    ['the current table and two drafts', 'Pad', ['Growl', 'Pad'], 'Quit', 'Quit and discard unsaved changes to 3 tables?'],
  ] as const)('with %s', (_, current, drafts, verb, question) => {
    expect(discardQuestion(verb, unsavedTables({ current, drafts: drafts.map(draft) }))).toBe(question);
  });

  it('asks on leaving only while there is something to ask about', () => {
    const target = new EventTarget();
    let question: string | null = null;
    const stop = guardUnsavedWork(target as unknown as Window, () => question);
    const leave = () => {
      // Node's events keep the old read-only `returnValue`; a page's BeforeUnloadEvent takes a text.
      const e = Object.defineProperty(new Event('beforeunload', { cancelable: true }), 'returnValue', {
        value: '',
        writable: true,
      }) as BeforeUnloadEvent;
      target.dispatchEvent(e);
      return [e.defaultPrevented, e.returnValue];
    };
    expect(leave()).toEqual([false, '']);
    question = 'Quit and discard unsaved changes to “Pad”?';
    expect(leave()).toEqual([true, question]);
    stop();
    expect(leave()).toEqual([false, '']);
  });
});
