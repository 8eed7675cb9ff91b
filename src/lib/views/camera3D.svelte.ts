// The one camera every 3D view on the page turns, the workspace view's zoom and pan, the display options, the
// named orientations and the animated turn between them. Main thread only; turns run on animation frames.
import { readStored, writeStored } from '../platform/storage';
import { clamp } from '../platform/clamp';

export interface Camera {
  /** Radians about the vertical axis; never normalised, so it may hold several turns. */
  yaw: number;
  /** Radians; positive looks from above. Dragging keeps it within ±1.5, a turn to top or bottom sets ±π/2. */
  pitch: number;
}

export interface Viewport3D {
  /** 0.5 to 8, about the canvas's centre. */
  scale: number;
  /** Layout pixels, applied after the scale. */
  panX: number;
  panY: number;
}

export interface View3DOptions {
  /** Lines drawn in colours by their level. */
  levelColors: boolean;
  /** A horizontal drag turns the other way. */
  invertX: boolean;
  /** A vertical drag tilts the other way. */
  invertY: boolean;
}

export const cameraStorageKey = 'lumatrope.view3d';
export const optionsStorageKey = 'lumatrope.view3d.options';

export const defaultCamera: Readonly<Camera> = { yaw: 0.38, pitch: 0.55 };
export const minScale = 0.5;
export const maxScale = 8;
export const pitchLimit = 1.5;
export const turnMs = 280;

export type PresetKey = 'front' | 'back' | 'right' | 'left' | 'top' | 'bottom' | 'default' | 'grid' | 'cube';

export interface Preset extends Camera {
  label?: string;
}

export const cameraPresets: Readonly<Record<PresetKey, Readonly<Preset>>> = {
  front: { yaw: 0, pitch: 0, label: 'Front — frames stacked, looking through the table' },
  back: { yaw: Math.PI, pitch: 0, label: 'Back' },
  right: { yaw: Math.PI / 2, pitch: 0, label: 'Side — frames laid out left to right' },
  left: { yaw: -Math.PI / 2, pitch: 0, label: 'Other side' },
  top: { yaw: 0, pitch: Math.PI / 2, label: 'Top — looking down on the table' },
  bottom: { yaw: 0, pitch: -Math.PI / 2, label: 'Bottom' },
  default: { yaw: defaultCamera.yaw, pitch: defaultCamera.pitch, label: 'Default angle' },
  grid: { yaw: 0, pitch: 0.8 },
  cube: { yaw: 0.45, pitch: 0.38 },
};

const defaultOptions = (): View3DOptions => ({ levelColors: false, invertX: false, invertY: false });

/** A stored camera: an object whose yaw and pitch are both numbers, else the default angle. */
export function parseCamera3D(text: string | null | undefined): Camera {
  try {
    const v: unknown = text == null ? null : JSON.parse(text);
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      const { yaw, pitch } = v as Record<string, unknown>;
      if (typeof yaw === 'number' && typeof pitch === 'number') return { yaw, pitch };
    }
  } catch {
    // Unreadable JSON: the default angle.
  }
  return { ...defaultCamera };
}

/** Stored options overlaid field by field on the defaults; anything unreadable gives the defaults. */
export function parseView3DOptions(text: string | null | undefined): View3DOptions {
  try {
    const v: unknown = text == null ? null : JSON.parse(text);
    if (v && typeof v === 'object' && !Array.isArray(v)) return { ...defaultOptions(), ...(v as Partial<View3DOptions>) };
  } catch {
    // Unreadable JSON: the defaults.
  }
  return defaultOptions();
}

export const camera3D: Camera = $state(parseCamera3D(readStored(cameraStorageKey)));
export const viewport3D: Viewport3D = $state({ scale: 1, panX: 0, panY: 0 });
export const view3DOptions: View3DOptions = $state(parseView3DOptions(readStored(optionsStorageKey)));

/**
 * A model point turned by yaw about the vertical axis, then tilted by pitch: [x1, y1, depth], depth growing away
 * from the viewer. x1 = x·cy + z·sy; z1 = −x·sy + z·cy; y1 = y·cp + z1·sp; depth = z1·cp − y·sp.
 */
export function rotatePoint(x: number, y: number, z: number, yaw = camera3D.yaw, pitch = camera3D.pitch): [number, number, number] {
  const cy = Math.cos(yaw);
  const sy = Math.sin(yaw);
  const cp = Math.cos(pitch);
  const sp = Math.sin(pitch);
  const x1 = x * cy + z * sy;
  const z1 = -x * sy + z * cy;
  return [x1, y * cp + z1 * sp, z1 * cp - y * sp];
}

/** The camera after a drag of dx, dy layout pixels from the orientation at its start, the pitch kept within ±1.5. */
export function orbitCamera(start: Camera, dx: number, dy: number, rate: number, options: View3DOptions = view3DOptions): void {
  const yaw = start.yaw + dx * rate * (options.invertX ? -1 : 1);
  const pitch = start.pitch + dy * rate * (options.invertY ? -1 : 1);
  camera3D.yaw = yaw;
  camera3D.pitch = clamp(pitch, -pitchLimit, pitchLimit);
}

export function saveCamera3D(): void {
  writeStored(cameraStorageKey, JSON.stringify({ yaw: camera3D.yaw, pitch: camera3D.pitch }));
}

export function resetViewport3D(): void {
  viewport3D.scale = 1;
  viewport3D.panX = 0;
  viewport3D.panY = 0;
}

export function setView3DOptions(change: Partial<View3DOptions>): void {
  Object.assign(view3DOptions, change);
  writeStored(optionsStorageKey, JSON.stringify($state.snapshot(view3DOptions)));
}

export function setLevelColors(on: boolean): void {
  setView3DOptions({ levelColors: on });
}

export interface TurnPlan {
  yaw0: number;
  pitch0: number;
  /** The yaw change, wrapped into [−π, π) so the camera goes the shorter way round. */
  yawChange: number;
  pitch1: number;
}

/** Where a turn from the camera to (yaw, pitch) goes: the end yaw may differ from the asked one by whole turns. */
export function planTurn(from: Camera, yaw: number, pitch: number): TurnPlan {
  const full = 2 * Math.PI;
  const d = yaw - from.yaw + Math.PI;
  // A true modulo, so a start yaw of many turns, either sign, wraps the same way.
  const yawChange = d - Math.floor(d / full) * full - Math.PI;
  return { yaw0: from.yaw, pitch0: from.pitch, yawChange, pitch1: pitch };
}

/** Ease in and out over u in 0..1: 2u² in the first half, 1 − (2 − 2u)²/2 in the second. */
export function easeTurn(u: number): number {
  return u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) ** 2 / 2;
}

/** The orientation a turn shows at u of its duration. */
export function turnAt(plan: TurnPlan, u: number): Camera {
  const e = easeTurn(clamp(u, 0, 1));
  return { yaw: plan.yaw0 + plan.yawChange * e, pitch: plan.pitch0 + (plan.pitch1 - plan.pitch0) * e };
}

let turnFrame = 0;

export function stopCameraTurn(): void {
  if (turnFrame) cancelAnimationFrame(turnFrame);
  turnFrame = 0;
}

/** Animates the camera to (yaw, pitch) over duration ms and saves it at the end; a new turn replaces this one. */
export function turnCamera(yaw: number, pitch: number, duration = turnMs): void {
  stopCameraTurn();
  const plan = planTurn(camera3D, yaw, pitch);
  const start = performance.now();
  const step = () => {
    const u = duration > 0 ? Math.min(1, (performance.now() - start) / duration) : 1;
    const at = turnAt(plan, u);
    camera3D.yaw = at.yaw;
    camera3D.pitch = at.pitch;
    if (u >= 1) {
      turnFrame = 0;
      saveCamera3D();
      return;
    }
    turnFrame = requestAnimationFrame(step);
  };
  turnFrame = requestAnimationFrame(step);
}

/** "22° · 32°", the yaw modulo a turn (keeping its sign), and " · 2.5×" while zoomed. */
export function angleText(camera: Camera, scale: number): string {
  const deg = (r: number) => Math.round((r * 180) / Math.PI);
  const text = `${deg(camera.yaw) % 360}° · ${deg(camera.pitch)}°`;
  return Math.abs(scale - 1) > 0.01 ? `${text} · ${scale.toFixed(1)}×` : text;
}
