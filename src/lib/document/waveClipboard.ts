// The page's wave clipboard: one frame copied from the frame menu, kept for the life of the page.
//
// It is not the system clipboard and is never stored. It outlives table loads, resizes and frame-size changes, so
// a paste resamples it to the frame size of the moment.
import type { Frame } from './keyFill';

export const waveClipboard: { frame: Frame | null } = { frame: null };
