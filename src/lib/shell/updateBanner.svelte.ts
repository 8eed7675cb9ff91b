// The update banner's state: one quiet check 5 s after mount where the host can update the program, the
// offer it finds, "Later" for the rest of the run, and the install with its failure.
import { invoke as hostInvoke } from '../platform/host';

/** What `update_check` answers about a newer version. */
export interface UpdateInfo {
  version?: string;
  notes?: string | null;
}

/** The flags that decide whether this run asks the host at all. */
export interface UpdatePlatform {
  isNativeShell: boolean;
  isIPad: boolean;
  isPluginHost: boolean;
}

export type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export const updateCheckDelayMs = 5000;

/** "Lumatrope 2.0.0 is available"; the version is left out when the host gave none. */
export function updateHeadline(update: UpdateInfo): string {
  return `Lumatrope ${update.version ?? ''} is available`;
}

/** How the host's text begins when the program can't replace itself where it is installed (it names the folder). */
export const cantReplaceLead = 'Lumatrope can\u2019t update itself in ';

/**
 * The line after a failed install: the host's own text where the program can't replace itself, since that names
 * the folder to fix; otherwise the fixed line, whatever went wrong.
 */
export function updateFailureLine(siteName: string, error?: string | null): string {
  if (error?.startsWith(cantReplaceLead)) return `${error} You can download the update from ${siteName}.`;
  return `The update didn't finish. You can download it from ${siteName}.`;
}

export class UpdateBannerState {
  /** The offered update; the banner shows exactly while it is set. */
  update: UpdateInfo | null = $state(null);
  installing = $state(false);
  /** The question before an install is open. */
  asking = $state(false);
  failed = $state(false);
  /** The failed install's error text, for `updateFailureLine`. */
  failure: string | null = $state(null);

  /**
   * `mayDiscard` answers true when nothing unsaved stands in the way, or the user's answer to the question
   * whether to update anyway.
   */
  constructor(
    private readonly invoke: Invoke = hostInvoke,
    private readonly mayDiscard: () => true | Promise<boolean> = () => true,
  ) {}

  /**
   * Arms this mount's one check and answers the cleanup for the unmount. A plain browser never asks, and a
   * failed check is no news: it leaves the banner hidden without a trace.
   */
  start(platform: UpdatePlatform): () => void {
    if (!platform.isNativeShell && !platform.isIPad && !platform.isPluginHost) return () => {};
    let mounted = true;
    const timer = setTimeout(() => {
      this.invoke<UpdateInfo | null>('update_check').then(
        (found) => {
          if (mounted) this.update = found ?? null;
        },
        () => {},
      );
    }, updateCheckDelayMs);
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }

  /** Both buttons are disabled while the question is open and while the install runs. */
  get busy(): boolean {
    return this.installing || this.asking;
  }

  /** Hides the offer until the next launch; the host keeps its pending update. */
  later(): void {
    this.update = null;
  }

  /**
   * A successful install ends the program while the call waits, so only a failure or a kept program comes back:
   * the buttons are enabled again for another try, which the host makes with the same update. From the first
   * press the buttons are disabled, through the question and the install, so one press makes one install.
   */
  async install(): Promise<void> {
    if (this.busy) return;
    this.asking = true;
    // The install ends the process, and with it the unsaved tables of the run; Cancel leaves all as it was.
    let allowed: boolean;
    try {
      const answer = this.mayDiscard();
      allowed = answer === true || (await answer);
    } catch {
      allowed = false;
    }
    this.asking = false;
    if (!allowed) return;
    this.installing = true;
    this.failed = false;
    this.failure = null;
    try {
      // "kept": the host asked again before the end about work done since, and the person kept the program.
      const answer = await this.invoke<unknown>('update_install');
      if (answer === 'kept') this.installing = false;
    } catch (error) {
      this.installing = false;
      this.failed = true;
      this.failure = typeof error === 'string' ? error : error instanceof Error ? error.message : null;
    }
  }
}
