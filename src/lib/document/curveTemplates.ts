// The ready-made shapes of the curve bar and the bounds bar.
import type { CurveMode } from './handleCurves';

/** A curve shape over t in [0, 1]: a bend offset or an envelope gain. */
export interface CurveTemplate {
  id: string;
  label: string;
  f: (t: number) => number;
}

/** Upper and lower limit curves over the cycle position. */
export interface LimitTemplate {
  id: string;
  label: string;
  upper: (x: number) => number;
  lower: (x: number) => number;
}

export const curveTemplates: Readonly<Record<CurveMode, readonly CurveTemplate[]>> = {
  bend: [
    { id: 'hump', label: 'Hump', f: (t) => 0.5 * Math.sin(Math.PI * t) },
    { id: 'dip', label: 'Dip', f: (t) => -0.5 * Math.sin(Math.PI * t) },
    { id: 'tilt-up', label: 'Tilt ↗', f: (t) => 0.6 * (t - 0.5) },
    { id: 'tilt-down', label: 'Tilt ↘', f: (t) => -0.6 * (t - 0.5) },
    { id: 'wave', label: 'S-curve', f: (t) => 0.4 * Math.sin(2 * Math.PI * t) },
  ],
  envelope: [
    { id: 'hann', label: 'Window', f: (t) => Math.sin(Math.PI * t) ** 2 },
    { id: 'ramp-up', label: 'Ramp ↗', f: (t) => t },
    { id: 'ramp-down', label: 'Ramp ↘', f: (t) => 1 - t },
    { id: 'triangle', label: 'Triangle', f: (t) => 1 - Math.abs(2 * t - 1) },
    { id: 'gate', label: 'Gate', f: (t) => (t > 0.2 && t < 0.8 ? 1 : 0.1) },
    { id: 'decay', label: 'Decay', f: (t) => Math.exp(-4 * t) },
  ],
};

export const limitTemplates: readonly LimitTemplate[] = [
  { id: 'squeeze', label: 'Squeeze', upper: () => 0.5, lower: () => -0.5 },
  {
    id: 'taper',
    label: 'Taper',
    upper: (x) => 0.2 + 0.8 * Math.sin(Math.PI * x),
    lower: (x) => -0.2 - 0.8 * Math.sin(Math.PI * x),
  },
  { id: 'ceiling', label: 'Ceiling ↘', upper: (x) => 1 - 0.8 * x, lower: () => -1 },
  { id: 'floor', label: 'Floor ↗', upper: () => 1, lower: (x) => -1 + 0.8 * x },
  { id: 'half', label: 'Half-wave', upper: () => 1, lower: () => 0 },
];
