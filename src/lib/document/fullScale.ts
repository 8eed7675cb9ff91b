// Samples beyond full scale, which every WAV writer clamps to ±1, and how a save or export says so.

/** How many samples lie above full scale (|x| > 1); a NaN is not counted, the writers store it as it is. */
export function samplesAboveFullScale(samples: Float32Array | readonly Float32Array[]): number {
  const count = (frame: Float32Array) => {
    let n = 0;
    for (let i = 0; i < frame.length; i++) if (Math.abs(frame[i]) > 1) n++;
    return n;
  };
  if (samples instanceof Float32Array) return count(samples);
  let n = 0;
  for (const frame of samples) n += count(frame);
  return n;
}

/** Whether any frame goes above full scale; stops at the first such sample. */
export function goesAboveFullScale(frames: readonly Float32Array[]): boolean {
  for (const frame of frames) for (let i = 0; i < frame.length; i++) if (Math.abs(frame[i]) > 1) return true;
  return false;
}

/** What a save's or export's message ends with when the WAV it wrote had `clipped` samples clamped. */
export function clipNote(clipped: number): string {
  if (clipped === 0) return '';
  return clipped === 1 ? '; 1 sample above full scale was clipped' : `; ${clipped} samples above full scale were clipped`;
}
