// Escape reaches only the topmost open overlay.
import { afterEach, describe, expect, it } from 'vitest';
import { escapeTopmost, registerOverlay, type OverlayKind } from './overlays';

const cleanup: (() => void)[] = [];
afterEach(() => cleanup.splice(0).forEach((f) => f()));

function openAll(kinds: OverlayKind[], closed: string[]): void {
  kinds.forEach((kind, i) => cleanup.push(registerOverlay(kind, () => closed.push(`${kind}${i}`))));
}

describe('escapeTopmost', () => {
  it.each<[string, OverlayKind[], string]>([
    ['a menu over a dialog', ['dialog', 'menu'], 'menu1'],
    ['a dialog opened after a menu still ranks below it', ['menu', 'dialog'], 'menu0'],
    ['a popover over a dialog', ['dialog', 'popover'], 'popover1'],
    ['a menu over a popover over a dialog', ['popover', 'dialog', 'menu'], 'menu2'],
    ['the newer of two dialogs', ['dialog', 'dialog'], 'dialog1'],
  ])('%s: one press closes %s only', (_name, kinds, expected) => {
    const closed: string[] = [];
    openAll(kinds, closed);
    expect(escapeTopmost()).toBe(true);
    expect(closed).toEqual([expected]);
  });

  it('walks down the stack as overlays unregister, and reports when none is open', () => {
    const closed: string[] = [];
    const offDialog = registerOverlay('dialog', () => closed.push('dialog'));
    const offMenu = registerOverlay('menu', () => {
      closed.push('menu');
      offMenu();
    });
    escapeTopmost();
    escapeTopmost();
    offDialog();
    expect(escapeTopmost()).toBe(false);
    expect(closed).toEqual(['menu', 'dialog']);
  });
});
