// The workspace's panel layout: its fields, their limits and the rules for reading the stored record.
// Plain TypeScript, so the rules are tested without a UI runtime; the observable record lives beside it.
import { clamp } from '../platform/clamp';

export type SideTab = 'edit' | 'play' | 'library';

export interface LayoutState {
  /** Library column width in px. */
  libWidth: number;
  /** Side panel width in px. */
  sideWidth: number;
  /** The table area's share of the centre height while the editor is open too. */
  tableShare: number;
  libOpen: boolean;
  sideOpen: boolean;
  tableOpen: boolean;
  editorOpen: boolean;
  /** Narrow layout: the side sheet's share of the workspace height. */
  sheetShare: number;
  sideTab: SideTab;
  /** How the sound panel lists modulation routes; its own field. */
  modView: 'list' | 'matrix';
  /** Fields of later versions or of other panels survive a round trip. */
  [field: string]: unknown;
}

export const layoutStorageKey = 'lumatrope.layout';

export const layoutLimits = {
  libWidth: [160, 420],
  sideWidth: [310, 480],
  tableShare: [0.15, 0.85],
  sheetShare: [0.2, 0.65],
} as const;

/** The width of a collapsed column's rail, px. */
export const railWidth = 34;

/** The frame editor's canvas is never squeezed below this, px. */
export const editorCanvasMin = 180;

/** With the Harmonics tool the editor's body (frame view over the bars) is never below this, px. */
export const harmonicsBodyMin = 200;

/** A squeezed table area keeps this much body under its head: the frame strip, or a grid or 3D view, px. */
export const tableBodyMin = 72;

/** The narrow sheet is never shorter than this, px. */
export const sheetMinHeight = 200;

export const narrowQuery = '(max-width: 900px) and (orientation: portrait)';

export function defaultLayout(): LayoutState {
  return {
    libWidth: 220,
    sideWidth: 320,
    tableShare: 0.5,
    libOpen: true,
    sideOpen: true,
    tableOpen: true,
    editorOpen: true,
    sheetShare: 0.38,
    sideTab: 'edit',
    modView: 'list',
  };
}

/** A limited field clamped to its range. */
export const clampField = (field: keyof typeof layoutLimits, v: number): number =>
  clamp(v, layoutLimits[field][0], layoutLimits[field][1]);

/**
 * The defaults overlaid field by field with the stored record. The two widths are clamped; the shares are
 * taken as stored (a drag clamps them). A missing, unreadable or non-record text gives the defaults.
 */
export function parseLayout(text: string | null | undefined): LayoutState {
  const out = defaultLayout();
  if (text == null) return out;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return out;
  }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return out;
  const merged = { ...out, ...(stored as Record<string, unknown>) } as LayoutState;
  // A width that is no number would size a column to nothing, so it falls back like a missing one.
  merged.libWidth = clampField('libWidth', finiteOr(merged.libWidth, out.libWidth));
  merged.sideWidth = clampField('sideWidth', finiteOr(merged.sideWidth, out.sideWidth));
  return merged;
}

const finiteOr = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** A column's width from the width at the drag's start and the pointer's horizontal travel. */
export const draggedLibWidth = (atStart: number, distance: number): number => clampField('libWidth', atStart + distance);

/** The side panel sits on the right, so dragging its left edge leftwards widens it. */
export const draggedSideWidth = (atStart: number, distance: number): number => clampField('sideWidth', atStart - distance);

export const draggedTableShare = (atStart: number, distance: number, centreHeight: number): number =>
  clampField('tableShare', atStart + distance / Math.max(1, centreHeight));

/** The sheet sits at the bottom, so dragging its top edge upwards enlarges it. */
export const draggedSheetShare = (atStart: number, distance: number, workspaceHeight: number): number =>
  clampField('sheetShare', atStart - distance / Math.max(1, workspaceHeight));

/** The tab the side panel shows: the library tab exists only in the narrow layout. */
export const shownSideTab = (tab: SideTab, narrow: boolean): SideTab => (tab === 'library' && !narrow ? 'edit' : tab);
