// The start-up's marks, each a step's label and its time on the page clock, and the one line they make.

export interface StartupMark {
  label: string;
  /** Milliseconds since the page's navigation start. */
  ms: number;
}

export const startupMarks: StartupMark[] = [];

export function markStartup(label: string, ms: number = performance.now()): void {
  startupMarks.push({ label, ms });
}

/**
 * "Startup (ms): script 41, logging 3, …; total 180": each mark with the time since the one before (the first
 * with its own time since navigation start), rounded to whole milliseconds.
 */
export function startupLine(marks: readonly StartupMark[], totalMs: number): string {
  const steps = marks.map((m, i) => `${m.label} ${Math.round(m.ms - (i > 0 ? marks[i - 1].ms : 0))}`);
  return `Startup (ms): ${steps.join(', ')}; total ${Math.round(totalMs)}`;
}

/** The three bytes of a "#rrggbb" colour (either case), or null for any other text. */
export function hexColorBytes(text: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text.trim());
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
}

/** The classes the root element gets for the platform: room for the macOS window buttons, the tablet's look. */
export function platformClasses(flags: { isMacDesktop: boolean; isIPad: boolean }): string[] {
  const classes: string[] = [];
  if (flags.isMacDesktop) classes.push('mac-titlebar');
  if (flags.isIPad) classes.push('ios');
  return classes;
}
