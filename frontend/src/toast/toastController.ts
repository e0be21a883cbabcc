// One toast at a time: a new one replaces the shown one and restarts the removal timer.

import { frontendConfig } from "../config.ts";

export type ToastType = "success" | "error";

export interface Toast {
  // The time of its creation in milliseconds.
  id: number;
  message: string;
  type: ToastType;
}

export interface ToastController {
  show(message: string, type: ToastType): void;
  dismiss(): void;
  // Cancels the pending timer; the controller stays usable.
  dispose(): void;
}

export function createToastController(
  onChange: (toast: Toast | null) => void,
  options: { durationMs?: number; now?: () => number } = {},
): ToastController {
  const durationMs = options.durationMs ?? frontendConfig.toastDurationMs;
  const now = options.now ?? Date.now;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const cancelTimer = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };

  return {
    show(message, type) {
      cancelTimer();
      onChange({ id: now(), message, type });
      timer = setTimeout(() => {
        timer = undefined;
        onChange(null);
      }, durationMs);
    },
    dismiss() {
      cancelTimer();
      onChange(null);
    },
    dispose: cancelTimer,
  };
}
