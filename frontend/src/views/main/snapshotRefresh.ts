// Keeps the main view's snapshot current: one load at start, a periodic load inside the
// application while the page is visible (and one load when it shows again), a permission
// recheck and a load whenever the window gains focus, and every snapshot event in between.
// Results that arrive after `stop` are dropped.

import { frontendConfig } from "../../config.ts";
import { errorText } from "../../errors.ts";
import type { AppSnapshot } from "../../types/records.ts";

export interface FocusSource {
  addEventListener(type: "focus", listener: () => void): void;
  removeEventListener(type: "focus", listener: () => void): void;
}

// The page's visibility: a window hidden to the tray needs no polling, its events still arrive.
export interface VisibilitySource {
  readonly hidden: boolean;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

export interface SnapshotRefreshOptions {
  insideApp: boolean;
  loadSnapshot(): Promise<AppSnapshot>;
  recheckPermissions(): Promise<unknown>;
  listenSnapshot(handler: (snapshot: AppSnapshot) => void): Promise<() => void>;
  focusSource: FocusSource;
  // Without one the page counts as always visible.
  visibilitySource?: VisibilitySource;
  onSnapshot(snapshot: AppSnapshot): void;
  onError(message: string): void;
  pollIntervalMs?: number;
}

// Starts refreshing; the returned function stops it and removes every timer and listener.
export function startSnapshotRefresh(options: SnapshotRefreshOptions): () => void {
  let open = true;
  let unlisten: (() => void) | undefined;

  const show = (snapshot: AppSnapshot) => {
    if (open) options.onSnapshot(snapshot);
  };
  const fail = (reason: unknown) => {
    if (open) options.onError(errorText(reason));
  };
  // Loads are applied in the order they complete, like every other result.
  const load = () => {
    options.loadSnapshot().then(show, fail);
  };
  const onFocus = () => {
    options
      .recheckPermissions()
      .catch(fail)
      .then(() => {
        if (open) load();
      });
  };

  let timer: ReturnType<typeof setInterval> | undefined;
  const visible = () => !(options.visibilitySource?.hidden ?? false);
  const startPolling = () => {
    if (options.insideApp && timer === undefined && visible())
      timer = setInterval(load, options.pollIntervalMs ?? frontendConfig.snapshotPollMs);
  };
  const stopPolling = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };
  const onVisibility = () => {
    if (!visible()) return stopPolling();
    if (timer !== undefined) return;
    load();
    startPolling();
  };

  load();
  startPolling();
  options.focusSource.addEventListener("focus", onFocus);
  options.visibilitySource?.addEventListener("visibilitychange", onVisibility);
  options.listenSnapshot(show).then((remove) => {
    // The view may have closed while the listener was being registered.
    if (open) unlisten = remove;
    else remove();
  }, fail);

  return () => {
    open = false;
    stopPolling();
    options.focusSource.removeEventListener("focus", onFocus);
    options.visibilitySource?.removeEventListener("visibilitychange", onVisibility);
    unlisten?.();
    unlisten = undefined;
  };
}
