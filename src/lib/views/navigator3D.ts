// The orientation gizmo's axes and their ends: which model direction each shows in each view mode, the
// orientation a click on an end turns to, its tooltip, and where it sits on the 84 px ball.
import { axisColors } from '../shell/theme.svelte';
import { cameraPresets, rotatePoint, type Camera, type PresetKey } from './camera3D.svelte';

export interface NavigatorAxis {
  /** A unit direction in model space. */
  dir: readonly [number, number, number];
  letter: string;
  name: string;
  colour: string;
}

export type NavigatorMode = 'ridges' | 'grid' | 'cube';

const other = axisColors.other;

export function navigatorAxes(mode: NavigatorMode): NavigatorAxis[] {
  if (mode === 'ridges')
    return [
      { dir: [0, 0, 1], letter: 'X', name: 'frames', colour: axisColors.x },
      { dir: [1, 0, 0], letter: 'φ', name: 'phase', colour: other },
      { dir: [0, 1, 0], letter: 'L', name: 'level', colour: other },
    ];
  const columns: NavigatorAxis = { dir: [1, 0, 0], letter: 'X', name: 'columns', colour: axisColors.x };
  const rows: NavigatorAxis = { dir: [0, 0, -1], letter: 'Y', name: 'rows', colour: axisColors.y };
  const up: NavigatorAxis =
    mode === 'cube'
      ? { dir: [0, 1, 0], letter: 'Z', name: 'layers', colour: axisColors.z }
      : { dir: [0, 1, 0], letter: 'L', name: 'level', colour: other };
  return [columns, rows, up];
}

/** The orientation that faces a direction: right or left along x, top or bottom along y, back (+z) or front. */
export function endKey(dir: readonly [number, number, number]): PresetKey {
  const [x, y, z] = dir;
  if (x !== 0) return x > 0 ? 'right' : 'left';
  if (y !== 0) return y > 0 ? 'top' : 'bottom';
  return z > 0 ? 'back' : 'front';
}

export interface NavigatorEnd {
  axis: NavigatorAxis;
  positive: boolean;
  key: PresetKey;
  /** "Top — looking down on the table (+L: level)". */
  title: string;
  /** On the 84 px drawing. */
  x: number;
  y: number;
  depth: number;
  /** Farther than the centre: drawn fainter. */
  behind: boolean;
}

export const navigatorSize = 84;
const centre = navigatorSize / 2;
const reach = 30;

/** Both ends of every axis, turned with the camera, farthest first so nearer ends are drawn over them. */
export function navigatorEnds(mode: NavigatorMode, camera: Camera): NavigatorEnd[] {
  const ends: NavigatorEnd[] = [];
  for (const axis of navigatorAxes(mode))
    for (const positive of [true, false]) {
      const s = positive ? 1 : -1;
      const dir = [axis.dir[0] * s, axis.dir[1] * s, axis.dir[2] * s] as const;
      const key = endKey(dir);
      const [x1, y1, depth] = rotatePoint(dir[0], dir[1], dir[2], camera.yaw, camera.pitch);
      ends.push({
        axis,
        positive,
        key,
        title: `${cameraPresets[key].label} (${positive ? '+' : '−'}${axis.letter}: ${axis.name})`,
        x: centre + reach * x1,
        y: centre - reach * y1,
        depth,
        behind: depth > 0,
      });
    }
  return ends.sort((a, b) => b.depth - a.depth);
}
