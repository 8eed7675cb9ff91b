// The route list of the modulation section and the swing of the position rows, without the DOM.
import {
  labelOfSource,
  modSources,
  modTargets,
  routeOf,
  type Lfo,
  type ModSourceId,
  type ModTargetId,
  type Routes,
} from './synthSettings';

/** A route of the list view: the source id, a colon and the target id (lfo0:x). */
export type RouteKey = `${ModSourceId}:${ModTargetId}`;

export const routeKey = (source: ModSourceId, target: ModTargetId): RouteKey => `${source}:${target}`;

export function routeParts(key: RouteKey): { source: ModSourceId; target: ModTargetId } {
  const [source, target] = key.split(':') as [ModSourceId, ModTargetId];
  return { source, target };
}

/** Every route, sources in matrix-row order and, within one, targets in column order. */
export const allRouteKeys: readonly RouteKey[] = modSources.flatMap((s) => modTargets.map((t) => routeKey(s.id, t.id)));

export const depthOf = (mod: Routes, key: RouteKey): number => {
  const { source, target } = routeParts(key);
  return routeOf(mod, source)?.[target] ?? 0;
};

export function setDepth(mod: Routes, key: RouteKey, depth: number): void {
  const { source, target } = routeParts(key);
  routeOf(mod, source)[target] = depth;
}

/** Env 1 → Amp sets how far the level follows the envelope, so it never goes below 0. */
export const routeMin = (key: RouteKey): number => (key === 'env:amp' ? 0 : -1);

/** The list a section starts with: every route whose depth is not 0. */
export const initialRouteList = (mod: Routes): RouteKey[] => allRouteKeys.filter((key) => depthOf(mod, key) !== 0);

/** The rows shown: the list, then every non-zero route it lacks (set in the matrix, by Reset or by the plugin host). */
export function shownRoutes(list: readonly RouteKey[], mod: Routes): RouteKey[] {
  const shown = [...new Set(list)];
  const listed = new Set(shown);
  for (const key of allRouteKeys) if (!listed.has(key) && depthOf(mod, key) !== 0) shown.push(key);
  return shown;
}

/** Whether "Add route" has a route left to add. */
export const canAddRoute = (shown: readonly RouteKey[]): boolean => shown.length < allRouteKeys.length;

/** The list with the first route that is not shown added; unchanged when every route is shown. */
export function addRoute(list: readonly RouteKey[], mod: Routes): RouteKey[] {
  const shown = shownRoutes(list, mod);
  const next = allRouteKeys.find((key) => !shown.includes(key));
  return next ? [...shown, next] : shown;
}

/**
 * Whether a choice in a row's Source or Target select is disabled: when it is not the row's own and the route it
 * would form with the row's other half is already shown.
 */
export function sourceDisabled(shown: readonly RouteKey[], row: RouteKey, source: ModSourceId): boolean {
  const { source: own, target } = routeParts(row);
  return source !== own && shown.includes(routeKey(source, target));
}

export function targetDisabled(shown: readonly RouteKey[], row: RouteKey, target: ModTargetId): boolean {
  const { source, target: own } = routeParts(row);
  return target !== own && shown.includes(routeKey(source, target));
}

/**
 * Moves a row to another route: the old route goes to 0 and the new one takes its depth (Env 1 → Amp no less than
 * 0); the row keeps its place. Answers the new list. Every shown row joins the list, so a row that came from the
 * matrix keeps its place too.
 */
export function moveRoute(list: readonly RouteKey[], mod: Routes, from: RouteKey, to: RouteKey): RouteKey[] {
  const shown = shownRoutes(list, mod);
  if (from === to || shown.includes(to)) return shown;
  const depth = depthOf(mod, from);
  setDepth(mod, from, 0);
  setDepth(mod, to, Math.max(routeMin(to), depth));
  return shown.map((key) => (key === from ? to : key));
}

/** Removes a row: its route goes to 0 and its key leaves the list. */
export function removeRoute(list: readonly RouteKey[], mod: Routes, key: RouteKey): RouteKey[] {
  const shown = shownRoutes(list, mod);
  setDepth(mod, key, 0);
  return shown.filter((k) => k !== key);
}

/** Keeps an edited row in the list, even once its depth is 0. */
export function keepRoute(list: readonly RouteKey[], mod: Routes, key: RouteKey): RouteKey[] {
  const shown = shownRoutes(list, mod);
  return shown.includes(key) ? shown : [...shown, key];
}

export type Axis = 'x' | 'y' | 'z';

export interface Swing {
  lo: number;
  hi: number;
  clipped: boolean;
  /** The band drawn on the track, 0..1. */
  from: number;
  to: number;
  /** Widths of the overflow marks, as shares of the track (0 for none). */
  leftMark: number;
  rightMark: number;
}

/** Sources that swing both ways around the position: key tracking, and each LFO that is not unipolar. */
function bipolar(source: ModSourceId, lfos: readonly Lfo[]): boolean {
  if (source === 'key') return true;
  const m = /^lfo([0-2])$/.exec(source);
  return !!m && !lfos[Number(m[1])]?.unipolar;
}

/**
 * How far the modulation swings an axis at position p: a bipolar source widens the range by |depth| both ways, a
 * 0..1 source moves one end by its depth. Clipped when the range leaves the table by more than 0.001.
 */
export function swingOf(axis: Axis, p: number, mod: Routes, lfos: readonly Lfo[]): Swing {
  let low = 0;
  let high = 0;
  for (const s of modSources) {
    const d = routeOf(mod, s.id)?.[axis] ?? 0;
    if (bipolar(s.id, lfos)) {
      low -= Math.abs(d);
      high += Math.abs(d);
    } else {
      low += Math.min(0, d);
      high += Math.max(0, d);
    }
  }
  const lo = p + low;
  const hi = p + high;
  return {
    lo,
    hi,
    clipped: lo < -0.001 || hi > 1.001,
    from: Math.max(0, lo),
    to: Math.min(1, hi),
    leftMark: lo < 0 ? Math.min(1, -lo) * 0.1 : 0,
    rightMark: hi > 1 ? Math.min(1, hi - 1) * 0.1 : 0,
  };
}

/** A route's slider label: "LFO 1 → X", CC sources by their number, Env 1 → Amp with what its 0 means. */
export function routeLabel(key: RouteKey, cc: readonly number[]): string {
  if (key === 'env:amp') return 'Env 1 → Amp (0 = notes just gate on and off)';
  const { source, target } = routeParts(key);
  return `${labelOfSource(source, cc)} → ${modTargets.find((t) => t.id === target)?.label ?? target}`;
}
