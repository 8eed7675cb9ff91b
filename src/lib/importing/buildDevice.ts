// The generator's "Build for" lock: the devices that read a fixed grid or volume, the stored choice, and the shape
// a chosen device sets.
import { deviceProfiles, type DeviceProfile } from '../devices/deviceProfiles';
import type { TableShape } from '../document/tableShape';
import type { BuildSettings } from './buildTable';
import { readStored, writeStored, type StoredItems } from '../platform/storage';

export const buildForStorageKey = 'lumatrope.buildFor';

export type ShapedProfile = DeviceProfile & { shape: TableShape };

/** The profiles a table can be built for: only those that read a fixed shape. */
export const shapedProfiles = (): ShapedProfile[] => deviceProfiles.filter((p): p is ShapedProfile => p.shape !== undefined);

export const shapedProfile = (id: string): ShapedProfile | undefined => shapedProfiles().find((p) => p.id === id);

/** The stored device id when it names a shaped profile, else the empty text; an unreadable storage is no device. */
export function readBuildFor(storage: StoredItems | undefined): string {
  const id = readStored(buildForStorageKey, storage) ?? '';
  return shapedProfile(id) ? id : '';
}

/** Remembers the choice; a full or blocked storage keeps it for this dialog only. */
export function writeBuildFor(storage: StoredItems | undefined, id: string): void {
  writeStored(buildForStorageKey, id, storage);
}

const shapeText = ({ cols, rows, layers }: TableShape): string => (layers > 1 ? `${cols} × ${rows} × ${layers}` : `${cols} × ${rows}`);

/** The option text: the name with its shape, as in 4ms SWN (3 × 3 × 3). */
export const profileOptionLabel = (profile: ShapedProfile): string => `${profile.name} (${shapeText(profile.shape)})`;

/** The line under the choice: what the device reads, then its build note. */
export function deviceLine(profile: ShapedProfile): string {
  const { cols, rows, layers } = profile.shape;
  const what = layers > 1 ? `a ${cols} × ${rows} × ${layers} volume` : `an ${cols} × ${rows} grid`;
  const line = `${profile.name} reads ${what} of ${profile.defaultFrameSize}-sample waves, so the shape is set for it.`;
  return profile.buildNote ? `${line} ${profile.buildNote}` : line;
}

/** The layout and sizes the device reads; normalising is switched on for a device that wants every frame at full level. */
export function applyDeviceShape(settings: BuildSettings, profile: ShapedProfile): BuildSettings {
  const { cols, rows, layers } = profile.shape;
  return {
    ...settings,
    dims: layers > 1 ? 3 : rows > 1 ? 2 : 1,
    cols,
    rows,
    layers,
    normalize: profile.normalizeEach ? true : settings.normalize,
  };
}
