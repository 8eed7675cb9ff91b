// The axes of a generated row, grid or volume: what each axis stands for, its steps, and where every frame
// lies along each role.
import type { TableShape } from '../document/tableShape';

/** How many axes are active: a row, a grid or a volume. */
export type Dims = 1 | 2 | 3;

/** One axis: the id of the role it stands for and its number of steps (≥ 1). */
export interface AxisSpec {
  role: string;
  count: number;
}

/** What an axis may stand for in one dialog; with `fixedCount` an axis of this role always has that many steps. */
export interface AxisRole {
  id: string;
  label: string;
  hint: string;
  fixedCount?: number;
}

/** Where one frame lies along one role: step `i` of `n`, and `p` from 0 to 1. */
export interface AxisPosition {
  i: number;
  n: number;
  p: number;
}

/** The step counts offered per axis. */
export const axisStepChoices: readonly number[] = Object.freeze([2, 3, 4, 5, 6, 8, 10, 12, 16, 24, 32, 48, 64, 96, 128, 256]);

export const axisCaptions = ['X · columns', 'Y · rows', 'Z · layers'] as const;

/** The counts of the three axes, 1 for an inactive or missing one. */
function activeCounts(dims: Dims, axes: readonly AxisSpec[]): [number, number, number] {
  const count = (a: number) => (a < dims ? (axes[a]?.count ?? 1) : 1);
  return [count(0), count(1), count(2)];
}

export function axisShape(dims: Dims, axes: readonly AxisSpec[]): TableShape {
  const [cols, rows, layers] = activeCounts(dims, axes);
  return { cols, rows, layers };
}

/** The product of the active axes' counts that have this role; 1 when none has it. */
export function roleStepCount(dims: Dims, axes: readonly AxisSpec[], role: string): number {
  const counts = activeCounts(dims, axes);
  let n = 1;
  for (let a = 0; a < dims; a++) if (axes[a]?.role === role) n *= counts[a];
  return n;
}

/**
 * One record per frame of the shape, layers outermost, then rows, then columns, mapping each requested
 * role to its position. Axes sharing a role count as one mixed-radix timeline, the earlier axis fastest:
 * with X 64 and Y 8 steps of one role, the frame at (x, y) is step x + 64·y of 512.
 */
export function enumerateAxisCells(dims: Dims, axes: readonly AxisSpec[], roles: readonly string[]): Record<string, AxisPosition>[] {
  const counts = activeCounts(dims, axes);
  const [cols, rows, layers] = counts;
  const cells: Record<string, AxisPosition>[] = [];
  for (let z = 0; z < layers; z++) {
    for (let y = 0; y < rows; y++) {
      for (let x = 0; x < cols; x++) {
        const coords = [x, y, z];
        const cell: Record<string, AxisPosition> = {};
        for (const role of roles) {
          let i = 0;
          let place = 1;
          for (let a = 0; a < dims; a++) {
            if (axes[a]?.role !== role) continue;
            i += coords[a] * place;
            place *= counts[a];
          }
          cell[role] = { i, n: place, p: place > 1 ? i / (place - 1) : 0 };
        }
        cells.push(cell);
      }
    }
  }
  return cells;
}

/** The step menu of an axis: the choices and the axis's own count, once each, ascending. */
export function stepOptions(count: number): number[] {
  return [...new Set([...axisStepChoices, count])].sort((a, b) => a - b);
}

/**
 * Gives every axis, active or not, whose role fixes its count that count; changes the axes in place and
 * only where they differ, so running it again changes nothing.
 */
export function applyFixedCounts(axes: AxisSpec[], roles: readonly AxisRole[]): void {
  for (const axis of axes) {
    const fixed = roles.find((r) => r.id === axis.role)?.fixedCount;
    if (fixed !== undefined && axis.count !== fixed) axis.count = fixed;
  }
}

/** The shape editor's total line, and whether it is over `maxFrames`. */
export function shapeTotal(dims: Dims, axes: readonly AxisSpec[], maxFrames: number): { text: string; over: boolean } {
  const counts = activeCounts(dims, axes).slice(0, dims);
  const total = counts.reduce((a, b) => a * b, 1);
  const over = total > maxFrames;
  const text =
    (dims === 1 ? `${total} frames` : `${counts.join(' × ')} = ${total} frames`) +
    (over ? ` · more than ${maxFrames}; use fewer steps` : '');
  return { text, over };
}
