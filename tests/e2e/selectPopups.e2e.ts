// A focused select is blurred in the same task as the page changes its options, disables or hides it, before a popup
// drawn from its old options could hand in a choice; one whose options changed takes the focus back at once.
import { describe, expect, it } from 'vitest';
import { useWorkspace } from './harness';

const env = useWorkspace();

// Each change runs on a select of three options, focused, inside a wrapper of its own.
const changes: [string, string, string[], boolean][] = [
  ['a new option', 'select.add(new Option("d"))', ['blur', 'focus'], true],
  ['an option removed', 'select.remove(2)', ['blur', 'focus'], true],
  ['an option’s text', 'select.options[1].text = "bee"', ['blur', 'focus'], true],
  ['all options replaced', 'select.replaceChildren(new Option("x"), new Option("y"))', ['blur', 'focus'], true],
  ['disabled', 'select.disabled = true', ['blur'], false],
  ['display: none', 'select.style.display = "none"', ['blur'], false],
  ['an ancestor hidden', 'wrapper.hidden = true', ['blur'], false],
  ['a class of its own, nothing else', 'select.classList.add("lit")', [], true],
  ['an ancestor’s style that leaves it shown', 'wrapper.style.padding = "4px"', [], true],
  // Chromium blurs a focused element it takes out by itself; the desktop's web view does not, and the page's blur
  // before the removal is what closes its popup there. Here these hold the outcome: one blur, no focus left behind.
  ['removed', 'select.remove()', ['blur'], false],
  ['an ancestor removed', 'wrapper.remove()', ['blur'], false],
  ['taken out by its parent', 'wrapper.removeChild(select)', ['blur'], false],
  ['its parent’s children cleared', 'wrapper.textContent = ""', ['blur'], false],
  ['its parent’s children replaced', 'wrapper.replaceChildren(document.createElement("span"))', ['blur'], false],
];

describe('a focused select', () => {
  it('is blurred before the next task whenever its options change, or it is disabled or hidden', async () => {
    const { page, errors } = await env.open();
    for (const [what, change, events, focused] of changes) {
      const seen = await page.evaluate(async (change) => {
        const wrapper = document.createElement('div');
        const select = document.createElement('select');
        select.setAttribute('aria-label', 'Probe');
        for (const text of ['a', 'b', 'c']) select.add(new Option(text));
        wrapper.append(select);
        document.body.append(wrapper);
        select.focus();
        const events: string[] = [];
        for (const type of ['blur', 'focus']) select.addEventListener(type, () => events.push(type));
        new Function('select', 'wrapper', change)(select, wrapper);
        await new Promise((done) => setTimeout(done, 0));
        const seen = { events: [...events], focused: document.activeElement === select };
        wrapper.remove();
        return seen;
      }, change);
      expect(seen, what).toEqual({ events, focused });
    }
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
