// The workspace's keyboard: which key does what, and where a key is left to the element that has the focus.
import type { TableDocument } from '../document/tableDoc';

/** What the root offers the keyboard; an action whose part of the program is absent is left out. */
export interface ShortcutActions {
  /** Any dialog is open: every shortcut but ⌘, waits for it to close. */
  dialogOpen(): boolean;
  /** A context menu is open: the keys it takes itself are no shortcuts. */
  contextMenuOpen?(): boolean;
  pluginHost: boolean;
  doc: Pick<
    TableDocument,
    | 'undo'
    | 'redo'
    | 'duplicate'
    | 'selectAll'
    | 'select'
    | 'selectLayer'
    | 'remove'
    | 'toggleKey'
    | 'selected'
    | 'is2D'
    | 'is3D'
    | 'cols'
    | 'layer'
    | 'layerSize'
    | 'frameCount'
    | 'multi'
  >;
  openFiles(): void;
  save?(): void;
  openExport?(): void;
  openSettings?(): void;
  toggleTransport?(): void;
  /** Octave down (−1) or up (+1). */
  shiftOctave?(step: -1 | 1): void;
  /** A note key pressed; answers whether it played. */
  noteKey?(event: KeyboardEvent): boolean;
}

export interface KeyTarget {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
  closest?(selector: string): unknown;
}

const typingInputs = new Set(['range', 'checkbox', 'radio', 'button']);

/** A textarea, an editable element, or an input that takes typing (any input but a slider, box or button). */
export function isTextEntry(target: EventTarget | null): boolean {
  const t = target as KeyTarget | null;
  if (!t || typeof t.tagName !== 'string') return false;
  const tag = t.tagName.toLowerCase();
  if (tag === 'textarea' || t.isContentEditable) return true;
  return tag === 'input' && !typingInputs.has((t.type ?? 'text').toLowerCase());
}

const isFormControl = (target: EventTarget | null): boolean => {
  const tag = (target as KeyTarget | null)?.tagName?.toLowerCase();
  return tag === 'input' || tag === 'select';
};

/** Keys that change the table; inside a plugin host they are the only ones besides ⌘, handled. */
const editingKeys = new Set(['arrowleft', 'arrowright', 'arrowup', 'arrowdown', '[', ']', 'escape', 'backspace', 'delete', 'k']);
const editingCommands = new Set(['z', 'a', 'd']);

/**
 * Whether an open context menu takes the key itself: ↑ and ↓ move in it, Escape closes it, Enter and Space choose
 * an entry. Such a key, pressed or released, is no shortcut; every other key passes through the menu.
 */
export function contextMenuTakes(e: KeyboardEvent, menuOpen: boolean): boolean {
  if (!menuOpen) return false;
  if (e.key === 'ArrowUp' || e.key === 'ArrowDown' || e.key === 'Escape') return true;
  if (e.key !== 'Enter' && e.key !== ' ') return false;
  const target = e.target as KeyTarget | null;
  return typeof target?.closest === 'function' && Boolean(target.closest('[role="menuitem"]'));
}

export function handleShortcut(e: KeyboardEvent, act: ShortcutActions): void {
  if (contextMenuTakes(e, act.contextMenuOpen?.() ?? false)) return;
  const key = e.key.toLowerCase();
  const command = e.metaKey || e.ctrlKey;
  if (command && key === ',') {
    e.preventDefault();
    if (!act.dialogOpen()) act.openSettings?.();
    return;
  }
  if (isTextEntry(e.target) || act.dialogOpen()) return;
  if (act.pluginHost) {
    if (key === ' ') (document.activeElement as HTMLElement | null)?.blur?.();
    if (!(command ? editingCommands.has(key) : editingKeys.has(key))) return;
  }
  if (key === ' ') {
    e.preventDefault();
    if (!e.repeat) act.toggleTransport?.();
    return;
  }
  // A slider, box or button keeps the focus after it is used, and has no undo of its own: ⌘Z and ⇧⌘Z still
  // reach the table there, while its other keys (the arrows, Home, End) stay its own.
  const undoKey = command && key === 'z';
  if (isFormControl(e.target) && !undoKey) return;
  const doc = act.doc;
  if (command) {
    const commands: Record<string, (() => void) | undefined> = {
      z: () => (e.shiftKey ? doc.redo() : doc.undo()),
      d: () => {
        if (!doc.is2D) doc.duplicate(doc.selected);
      },
      o: act.openFiles,
      s: act.save,
      a: () => doc.selectAll(),
      e: act.openExport,
    };
    if (!(key in commands)) return;
    e.preventDefault();
    commands[key]?.();
    return;
  }
  const arrow = arrowTarget(key, doc);
  if (arrow !== undefined) {
    e.preventDefault();
    if (arrow !== null) doc.select(arrow);
    return;
  }
  switch (key) {
    case '[':
    case ']':
      if (doc.is3D) doc.selectLayer(doc.layer + (key === '[' ? -1 : 1));
      return;
    case 'escape':
      if (doc.multi) doc.select(doc.selected);
      return;
    case 'backspace':
    case 'delete':
      if (!doc.is2D && doc.frameCount > 1) doc.remove(doc.selected);
      return;
    case 'k':
      doc.toggleKey(doc.selected);
      return;
    case '-':
      act.shiftOctave?.(-1);
      return;
    case '=':
      act.shiftOctave?.(1);
      return;
  }
  act.noteKey?.(e);
}

/**
 * The frame an arrow key moves to: undefined for a key that is no arrow, null for an arrow that goes
 * nowhere (a volume's move leaving the current layer). Elsewhere `select` keeps the index in the table.
 */
function arrowTarget(key: string, doc: ShortcutActions['doc']): number | null | undefined {
  const step = { arrowleft: -1, arrowright: 1, arrowup: doc.is2D ? -doc.cols : -1, arrowdown: doc.is2D ? doc.cols : 1 }[key];
  if (step === undefined) return undefined;
  const next = doc.selected + step;
  if (!doc.is3D) return next;
  const start = doc.layer * doc.layerSize;
  return next >= 0 && next >= start && next < start + doc.layerSize ? next : null;
}
