// The window "pip": the remote view of the computer being driven. It follows the lease of every
// snapshot; frames and pointer positions arrive as their own events.

import { useEffect, useState } from "react";
import { Brand } from "../../components/Brand.tsx";
import { listenEvent, loadSnapshot } from "../../bridge/bridge.ts";
import type { AppSnapshot, VideoLease } from "../../types/records.ts";

export function PipView() {
  const [lease, setLease] = useState<VideoLease | null>(null);

  useEffect(() => {
    let open = true;
    const removers: (() => void)[] = [];
    const applySnapshot = (snapshot: AppSnapshot) => {
      if (open) setLease(snapshot.runtime.videoLease ?? null);
    };
    // A failed load is ignored: the next snapshot event brings the lease.
    loadSnapshot().then(applySnapshot, () => undefined);
    const registrations = [
      listenEvent("snapshot", applySnapshot),
      // Frames and the pointer are drawn by the remote view's frame pipeline.
      listenEvent("videoFrame", () => undefined),
      listenEvent("cursor", () => undefined),
    ];
    for (const registration of registrations) {
      registration.then(
        (remove) => (open ? removers.push(remove) : remove()),
        () => undefined,
      );
    }
    return () => {
      open = false;
      removers.forEach((remove) => remove());
    };
  }, []);

  return (
    <div className={lease?.fullscreen ? "pip-view is-fullscreen" : "pip-view"}>
      <header className="pip-view__header">
        <Brand compact />
        <span className="pip-view__live">LIVE</span>
        <span className="pip-view__target">{lease?.targetName ?? "Remote computer"}</span>
      </header>
      <div className="pip-view__waiting">
        <p className="pip-view__waiting-title">Opening remote view</p>
        <p className="pip-view__waiting-text">Waiting for the freshest frame…</p>
      </div>
    </div>
  );
}
