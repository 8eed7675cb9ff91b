// A table the plugin host sent, decoded into frames once its shape has been checked.
import { base64ToBytes, bytesToFloat32 } from './base64';
import type { EncodedTable } from './pluginMessages';

type Frame = Float32Array;

export interface HostTable {
  frameSize: number;
  rows: number;
  layers: number;
  /** One new array per whole frame, in table order; a partial last frame is dropped. */
  frames: Frame[];
}

/**
 * Decodes an encoded table. Absent rows and layers count as 1. A frame size, row or layer count that is not a
 * whole number above 0, samples that are not base64 floats, fewer samples than one frame, or rows that do not
 * divide the frames are refused with an error naming the fault, so a bad message never replaces the table the
 * user has. Layers that do not fit the frames fall back to one layer, as the document's own load does.
 */
export function decodeHostTable(table: EncodedTable): HostTable {
  const { frameSize } = table;
  const rows = table.rows ?? 1;
  const layers = table.layers ?? 1;
  if (!Number.isInteger(frameSize) || frameSize < 1) {
    throw new Error(`Couldn’t load the plugin’s table: the frame size ${String(frameSize)} is not a whole number above 0`);
  }
  if (!Number.isInteger(rows) || rows < 1 || !Number.isInteger(layers) || layers < 1) {
    throw new Error(
      `Couldn’t load the plugin’s table: ${String(rows)} rows and ${String(layers)} layers are not whole numbers above 0`,
    );
  }
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(table.data);
  } catch {
    throw new Error('Couldn’t load the plugin’s table: its samples are not base64 text');
  }
  if (bytes.length % 4 !== 0) {
    throw new Error(`Couldn’t load the plugin’s table: ${bytes.length} bytes are not whole 32-bit floats`);
  }
  const samples = bytesToFloat32(bytes);
  const count = Math.floor(samples.length / frameSize);
  if (count === 0) {
    throw new Error(`Couldn’t load the plugin’s table: ${samples.length} samples don’t make one frame of ${frameSize}`);
  }
  const fitLayers = count % (rows * layers) === 0 ? layers : 1;
  if (count % rows !== 0) {
    throw new Error(`Couldn’t load the plugin’s table: ${count} frames don't fill ${rows} rows × ${fitLayers} layers`);
  }
  const frames: Frame[] = [];
  for (let i = 0; i < count; i++) frames.push(samples.slice(i * frameSize, (i + 1) * frameSize));
  return { frameSize, rows, layers: fitLayers, frames };
}
