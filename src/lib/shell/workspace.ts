// The workspace's texts and sizes that follow from the table: its shape, the name field, the editor's frame.
import { clamp } from '../platform/clamp';
import type { TableState } from '../document/tableDoc';

export type ViewMode = 'grid' | '3d' | 'cube';

export type EditorTool = 'pencil' | 'line' | 'curve' | 'harmonics';

type Shape = Pick<TableState, 'frameCount' | 'cols' | 'rows' | 'layers' | 'is2D' | 'is3D'>;

/** "8 × 8 × 4" for a volume, "8 × 8" for a grid, "64 frames" for a row. */
export function shapeText(t: Shape): string {
  if (t.is3D) return `${t.cols} × ${t.rows} × ${t.layers}`;
  if (t.is2D) return `${t.cols} × ${t.rows}`;
  return `${t.frameCount} frames`;
}

/** The name field's width in characters: room for the name and one more, 8 to 40, less beside a volume's tools. */
export function nameFieldSize(name: string, volume: boolean): number {
  const size = clamp((name || 'Untitled').length + 1, 8, 40);
  return volume ? Math.min(size, 24) : size;
}

/** "Frame 3", "Frame 2, 5" in a grid, "Frame 2, 5 · layer 3" in a volume. */
export function frameText(t: Pick<TableState, 'selected' | 'is2D' | 'is3D' | 'layer'>, cell: { x: number; y: number }): string {
  if (!t.is2D) return `Frame ${t.selected + 1}`;
  const at = `Frame ${cell.x + 1}, ${cell.y + 1}`;
  return t.is3D ? `${at} · layer ${t.layer + 1}` : at;
}
