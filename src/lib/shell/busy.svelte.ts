// Long work under the one busy indicator: the running tasks, newest label shown, one painted frame first.

export interface BusyTask {
  id: number;
  label: string;
}

class BusyTasks {
  tasks: BusyTask[] = $state.raw([]);
  active = $derived(this.tasks.length > 0);
  label = $derived(this.tasks.length > 0 ? this.tasks[this.tasks.length - 1].label : '');
}

export const busyTasks = new BusyTasks();

let lastId = 0;

/** Completes once the next animation frame has been painted: the frame callback runs before paint, the macrotask after. */
export function nextPaint(): Promise<void> {
  return new Promise((done) => {
    requestAnimationFrame(() => setTimeout(done, 0));
  });
}

export async function runBusy<T>(label: string, fn: () => Promise<T> | T): Promise<T> {
  const id = ++lastId;
  busyTasks.tasks = [...busyTasks.tasks, { id, label }];
  try {
    // Give the indicator one painted frame before the work can block the page.
    await nextPaint();
    return await fn();
  } finally {
    busyTasks.tasks = busyTasks.tasks.filter((t) => t.id !== id);
  }
}
