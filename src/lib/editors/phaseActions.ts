// The harmonics toolbar's phase tools on the document: each one undo step over every target frame, recorded even
// when no frame changes, and deaf to the edit region and the limits (they reshape whole frames).
import type { TableDocument } from '../document/tableDoc';
import { runBusy } from '../shell/busy.svelte';
import { copyPhases, lowerPeaks, randomPhases, zeroPhases } from './phaseTools';

export type PhaseDocument = Pick<TableDocument, 'current' | 'selected' | 'targets' | 'multi' | 'transformFrame'>;

/** What the tools act on, as their texts name it. */
export const phaseTarget = (doc: { readonly targets: readonly number[]; readonly multi: boolean }): string =>
  doc.multi ? `the ${doc.targets.length} selected frames` : 'this frame';

/** Every harmonic of every target starts in step: cosine phase. */
export function alignPhases(doc: PhaseDocument): void {
  doc.transformFrame((frame) => zeroPhases(frame));
}

/** The seed's modulus keeps it small; the clock makes every press, and the index every frame, a new pattern. */
const seedPeriod = 9973;

/** Random phases for every target, the clock read for each frame. */
export function randomizePhases(doc: PhaseDocument, now: () => number = Date.now): void {
  doc.transformFrame((frame, i) => randomPhases(frame, i + 1 + (now() % seedPeriod)));
}

/** Runs under the busy indicator: up to 80 iterations per frame take a while on a large selection. */
export async function minimizePeaks(doc: PhaseDocument, notify: (text: string) => void, run: typeof runBusy = runBusy): Promise<void> {
  let gainDb = 0;
  await run(`Lowering peaks in ${phaseTarget(doc)}…`, () =>
    doc.transformFrame((frame) => {
      const lowered = lowerPeaks(frame);
      gainDb = Math.max(gainDb, lowered.gainDb);
      return lowered.frame;
    }),
  );
  notify(
    gainDb > 0.05
      ? `Peaks lowered: up to ${gainDb.toFixed(1)} dB louder at the same headroom`
      : 'Peaks were already about as low as they go',
  );
}

/** The other targets take the selected frame's phases, so that they morph into it without phase smearing. */
export function matchPhases(doc: PhaseDocument, notify: (text: string) => void): void {
  const source = doc.current;
  if (!source || !doc.multi) return;
  const selected = doc.selected;
  const others = doc.targets.length - 1;
  doc.transformFrame((frame, i) => (i === selected ? frame : copyPhases(frame, source)));
  notify(`Gave ${others} frames this frame's phases`);
}
