// The start table's samples as the build writes them for the page to fetch: the classic morph made by the page's own
// code through the module, so that what ships is exactly what the page would compute.
import { dspReady, flattenFrames } from '../dsp/dsp';
import { classicTable } from '../importing/classicTable';
import { startFrameCount, startFrameSize } from './startTableData';

export async function startTableBytes(): Promise<Uint8Array> {
  await dspReady();
  const flat = flattenFrames(classicTable(startFrameSize, startFrameCount).frames);
  return new Uint8Array(flat.buffer, flat.byteOffset, flat.byteLength);
}
