// The curve tool's page-wide state: what its handles do, the handles, and the bar's requests to the frame editor.
//
// Observable, never stored. The bar only posts requests; the frame editor takes each one (setting it back to
// null) and carries it out on the frames.
import type { CurveTemplate } from './curveTemplates';
import type { CurveMode, Handle } from './handleCurves';

export type CurveRequest = { kind: 'reset' } | { kind: 'template'; template: CurveTemplate };

export class CurveState {
  mode = $state<CurveMode>('bend');
  /** Offsets in bend mode, gains in envelope mode; the frame editor fills the list when it takes a curve base. */
  handles = $state<Handle[]>([]);
  /** A new object for every request, so the same request twice is still heard twice. */
  request = $state.raw<CurveRequest | null>(null);

  /** Also for the current mode: choosing it again puts the handles back to their defaults. */
  setMode(mode: CurveMode): void {
    this.mode = mode;
    this.request = { kind: 'reset' };
  }

  applyTemplate(template: CurveTemplate): void {
    this.request = { kind: 'template', template };
  }

  reset(): void {
    this.mode = 'bend';
    this.handles = [];
    this.request = null;
  }
}

export const curveTool = new CurveState();
