// The page's one toast: a short message at the bottom of the window, with an optional action. A new toast
// replaces the one on screen and restarts the time; nothing is queued.
export interface ToastAction {
  label: string;
  run: () => void;
}

// A toast that offers an action stays at least this long.
const actionMinimumMs = 6000;

export class ToastStore {
  text = $state<string | null>(null);
  action = $state<ToastAction | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;

  show(text: string, ms = 4000, action: ToastAction | null = null): void {
    this.text = text;
    this.action = action;
    this.cancelTimer();
    this.timer = setTimeout(() => this.clear(), action ? Math.max(ms, actionMinimumMs) : ms);
  }

  // The toast is gone before the action runs, so a toast the action shows is displayed afresh.
  act(): void {
    const action = this.action;
    this.clear();
    action?.run();
  }

  clear(): void {
    this.cancelTimer();
    this.text = null;
    this.action = null;
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

export const toast = new ToastStore();
