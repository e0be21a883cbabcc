// The window "pip": the remote view of the computer being driven. It follows the lease of every
// snapshot; frames and pointer positions arrive as their own events. The two pictures are
// handled outside React so that swapping them is one step and never shows a half-decoded one.

import { useEffect, useRef, useState } from "react";
import { Brand } from "../../components/Brand.tsx";
import { BoltIcon } from "../../components/icons.tsx";
import { invoke, listenEvent, loadSnapshot } from "../../bridge/bridge.ts";
import { isInsideApp } from "../../bridge/nativeBridge.ts";
import type { AppSnapshot, RemoteCursorEvent, VideoLease } from "../../types/records.ts";
import { FramePipeline, type FrameSlots, type SlotIndex } from "./framePipeline.ts";

// Bands of the view where the pointer would sit under the header or the footer.
const headerBand = 0.14;
const footerBand = 0.86;

function imageSlots(images: [HTMLImageElement, HTMLImageElement], onShown: (visible: boolean) => void): FrameSlots {
  return {
    async load(slot, source) {
      const image = images[slot];
      image.src = source;
      try {
        await image.decode();
        return true;
      } catch {
        return image.naturalWidth > 0;
      }
    },
    show(slot: SlotIndex | null, frameId) {
      images.forEach((image, index) => {
        const visible = index === slot;
        image.classList.toggle("is-visible", visible);
        if (visible) image.dataset["frameId"] = String(frameId);
        else delete image.dataset["frameId"];
      });
      onShown(slot !== null);
    },
    clear() {
      for (const image of images) {
        image.removeAttribute("src");
        delete image.dataset["frameId"];
      }
    },
  };
}

export function PipView() {
  const [lease, setLease] = useState<VideoLease | null>(null);
  const [cursor, setCursor] = useState<RemoteCursorEvent | null>(null);
  const [pictureShown, setPictureShown] = useState(false);
  const first = useRef<HTMLImageElement>(null);
  const second = useRef<HTMLImageElement>(null);

  useEffect(() => {
    let open = true;
    const removers: (() => void)[] = [];
    const pipeline = new FramePipeline(imageSlots([first.current!, second.current!], (visible) => open && setPictureShown(visible)));
    let leaseId: string | null = null;

    const applySnapshot = (snapshot: AppSnapshot) => {
      if (!open) return;
      const next = snapshot.runtime.videoLease ?? null;
      if (pipeline.setLease(next?.id ?? null)) setCursor(null);
      leaseId = next?.id ?? null;
      setLease(next);
    };
    // A failed load is ignored: the next snapshot event brings the lease.
    const snapshotLoaded = loadSnapshot().then(applySnapshot, () => undefined);
    const registrations = [
      listenEvent("snapshot", applySnapshot),
      listenEvent("videoFrame", (frame) => pipeline.offer(frame)),
      listenEvent("cursor", (event) => {
        if (open && event.leaseId === leaseId) setCursor(event);
      }),
    ];
    for (const registration of registrations) {
      registration.then(
        (remove) => (open ? removers.push(remove) : remove()),
        () => undefined,
      );
    }
    // A frame that came before this page could listen is asked for once the listeners are in;
    // the pipeline drops it when a newer one arrived meanwhile.
    const askLatest = async () => {
      await Promise.allSettled(registrations);
      await snapshotLoaded;
      if (!open || !isInsideApp()) return;
      const latest = await invoke("get_latest_video_frame").catch(() => null);
      if (open && latest) pipeline.offer(latest);
    };
    void askLatest();
    return () => {
      open = false;
      pipeline.close();
      removers.forEach((remove) => remove());
    };
  }, []);

  const target = lease?.targetName || null;
  const pointer = pictureShown && cursor?.visible ? cursor : null;
  const classes = [
    "pip-view",
    lease?.fullscreen ? "is-fullscreen" : "",
    pictureShown ? "is-live" : "",
    pointer && pointer.y <= headerBand ? "is-header-hidden" : "",
    pointer && pointer.y >= footerBand ? "is-footer-hidden" : "",
  ];
  // Figures are shown only for frames this view shows: before the first one they would
  // describe frames the person never saw.
  const fps = pictureShown && lease?.fps ? `${Math.round(lease.fps)} fps` : "Live";
  const latency = pictureShown ? lease?.latencyMs : null;

  return (
    <div className={classes.filter(Boolean).join(" ")}>
      <div className="pip-view__frame">
        <img ref={first} className="pip-view__slot" alt={`Live view of ${target ?? "remote computer"}`} draggable={false} />
        <img ref={second} className="pip-view__slot" alt={`Live view of ${target ?? "remote computer"}`} draggable={false} />
        {pointer ? (
          <svg
            className="pip-view__cursor"
            viewBox="0 0 24 30"
            aria-hidden="true"
            style={{ left: `${pointer.x * 100}%`, top: `${pointer.y * 100}%` }}
          >
            <path d="M2 2v22.5l6.2-5.6 4.3 9.3 4-1.8-4.2-9.1H21L2 2Z" fill="#fff" stroke="#0b0d16" strokeWidth="1.6" strokeLinejoin="round" />
          </svg>
        ) : null}
      </div>
      {pictureShown ? null : (
        <div className="pip-view__waiting">
          <span className="spinner" aria-hidden="true" />
          <p className="pip-view__waiting-title">Opening remote view</p>
          <p className="pip-view__waiting-text">Waiting for the freshest frame…</p>
        </div>
      )}
      <header className="pip-view__header">
        <Brand compact />
        <span className="pip-view__live">
          <span className="pip-view__live-dot" aria-hidden="true" /> LIVE
        </span>
        <span className="pip-view__target">{target ?? "Remote computer"}</span>
      </header>
      <footer className="pip-view__footer">
        <BoltIcon />
        <span>Fresh-frame mode</span>
        <span className="pip-view__stat">{fps}</span>
        {latency != null ? <span className="pip-view__stat">{latency} ms</span> : null}
      </footer>
    </div>
  );
}
