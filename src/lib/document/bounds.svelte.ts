// The page-wide edit region and limits: the part of the cycle that drawing, curve shaping and harmonics edits may
// change, and the upper and lower curves that clamp what they produce.
//
// Observable (handle lists down to each handle), never stored: the region and limits last for the run of the page,
// across frames, tables and tools.
import type { LimitTemplate } from './curveTemplates';
import { flatLimitHandles, type Handle, type Region } from './handleCurves';

/** Where applied limit templates are sampled: twelve positions around the cycle. */
const templateSteps = 12;

export class BoundsState {
  /** Null: the whole cycle. Replaced, never changed in place, so a new object means a new region. */
  region = $state.raw<Region | null>(null);
  /** The next press in the frame editor chooses the region. */
  selectingRegion = $state(false);
  limitOn = $state(false);
  upper = $state<Handle[]>(flatLimitHandles(1));
  lower = $state<Handle[]>(flatLimitHandles(-1));
  /** Raised by one to ask the frame editor to clamp the target frames to the limits. */
  clampRequest = $state(0);

  setRegion(region: Region | null): void {
    this.region = region;
    this.selectingRegion = false;
  }

  /** Flat limits at ±level, switched on. */
  enableLimits(level: number): void {
    this.upper = flatLimitHandles(level);
    this.lower = flatLimitHandles(-level);
    this.limitOn = true;
  }

  /** Both limits from a template, switched on, and the frame editor asked to clip the selected frames to them. */
  applyLimitTemplate(template: LimitTemplate): void {
    const at = Array.from({ length: templateSteps }, (_, i) => i / templateSteps);
    this.upper = at.map((x) => ({ x, v: template.upper(x) }));
    this.lower = at.map((x) => ({ x, v: template.lower(x) }));
    this.limitOn = true;
    this.clampRequest += 1;
  }

  /** Back to the start state (the whole cycle, limits off and flat at ±1). */
  reset(): void {
    this.region = null;
    this.selectingRegion = false;
    this.limitOn = false;
    this.upper = flatLimitHandles(1);
    this.lower = flatLimitHandles(-1);
    this.clampRequest = 0;
  }
}

export const bounds = new BoundsState();
