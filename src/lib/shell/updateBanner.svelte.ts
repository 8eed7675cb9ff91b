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

export function updateFailureLine(siteName: string): string {
  return `The update didn't finish. You can download it from ${siteName}.`;
}

export class UpdateBannerState {
  /** The offered update; the banner shows exactly while it is set. */
  update: UpdateInfo | null = $state(null);
  installing = $state(false);
  failed = $state(false);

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

  /** Hides the offer until the next launch; the host keeps its pending update. */
  later(): void {
    this.update = null;
  }

  /**
   * A successful install ends the program while the call waits, so only a failure comes back: the buttons
   * are enabled again for another try, which the host makes with the same update.
   */
  async install(): Promise<void> {
    // The install ends the process, and with it the unsaved tables of the run; Cancel leaves all as it was.
    const allowed = this.mayDiscard();
    if (allowed !== true && !(await allowed)) return;
    this.installing = true;
    this.failed = false;
    try {
      await this.invoke('update_install');
    } catch {
      this.installing = false;
      this.failed = true;
    }
  }
}
