// Keeps the main view's snapshot current: one load at start, a periodic load inside the
// application, a permission recheck and a load whenever the window gains focus, and every
// snapshot event in between. Results that arrive after `stop` are dropped.

import { frontendConfig } from "../../config.ts";
import { errorText } from "../../errors.ts";
import type { AppSnapshot } from "../../types/records.ts";

export interface FocusSource {
  addEventListener(type: "focus", listener: () => void): void;
  removeEventListener(type: "focus", listener: () => void): void;
}

export interface SnapshotRefreshOptions {
  insideApp: boolean;
  loadSnapshot(): Promise<AppSnapshot>;
  recheckPermissions(): Promise<unknown>;
  listenSnapshot(handler: (snapshot: AppSnapshot) => void): Promise<() => void>;
  focusSource: FocusSource;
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

  load();
  const timer = options.insideApp
    ? setInterval(load, options.pollIntervalMs ?? frontendConfig.snapshotPollMs)
    : undefined;
  options.focusSource.addEventListener("focus", onFocus);
  options.listenSnapshot(show).then((remove) => {
    // The view may have closed while the listener was being registered.
    if (open) unlisten = remove;
    else remove();
  }, fail);

  return () => {
    open = false;
    if (timer !== undefined) clearInterval(timer);
    options.focusSource.removeEventListener("focus", onFocus);
    unlisten?.();
    unlisten = undefined;
  };
}
