// The transparent overlay window "clipboard-pulse": each pulse event replaces the shown pulse
// and clears itself after its hold time. The core waits for `edge_pulse_ready` before it sends
// pulses, so that message goes out only once both listeners are in place and the page has drawn
// a frame: animation frames run only while the window is up, and a first pulse sent before the
// first frame would wait for the web view's first drawing. The same message goes out again once
// a pulse has been taken off and a frame without it drawn: the overlay stays up until then, so
// a page that draws late still shows the whole pulse. Each message says how many pulses the page
// has received, so the core tells the end of an older pulse from the end of the one it sent last.

import { useEffect, useState } from "react";
import { invoke, listenEvent } from "../../bridge/bridge.ts";
import { demoClipboardPulse } from "../../bridge/demoData.ts";
import { isInsideApp } from "../../bridge/nativeBridge.ts";
import { frontendConfig } from "../../config.ts";
import type { ClipboardPulseEvent, ConnectionPulseEvent } from "../../types/records.ts";
import { ClipboardPulseView, ConnectionPulseView } from "./PulseViews.tsx";

export type ShownPulse =
  | { sequence: number; kind: "clipboard"; payload: ClipboardPulseEvent }
  | { sequence: number; kind: "connection"; payload: ConnectionPulseEvent };

const windowClass = "clipboard-pulse-window";

// Resolves once a frame has been drawn after the call: the second callback runs after the first
// frame's paint.
const afterNextFrame = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

// Drawn once while the window first shows nothing (its shape is empty), so that the first real
// clipboard pulse finds its font, icon and blurs ready: the first drawing of a notice costs a
// starved web process seconds.
const warmUpPulse: ClipboardPulseEvent = {
  originDeviceId: "",
  originName: "Velmora",
  direction: "right",
  formats: ["text/plain"],
};

export function PulseWindowApp() {
  const [pulse, setPulse] = useState<ShownPulse | null>(null);
  const [warming, setWarming] = useState(isInsideApp());

  useEffect(() => {
    let open = true;
    let hideTimer: ReturnType<typeof setTimeout> | undefined;
    // The newest pulse's number, also the count of pulses received; a pulse's later steps end
    // once a newer one came.
    let newest = 0;
    // `pulses`: how many had come when the frame without one was asked for.
    const ready = (pulses: number) => invoke("edge_pulse_ready", { pulses }).catch(() => undefined);
    const removers: (() => void)[] = [];
    document.documentElement.classList.add(windowClass);
    document.body.classList.add(windowClass);

    // The hold counts from the first frame that shows the pulse: a starved page that draws
    // late still shows the whole pulse.
    const show = (next: Omit<ShownPulse, "sequence">, holdMs: number) => {
      if (!open) return;
      if (hideTimer !== undefined) clearTimeout(hideTimer);
      hideTimer = undefined;
      const number = ++newest;
      const current = () => open && number === newest;
      setPulse((previous) => ({ ...next, sequence: (previous?.sequence ?? 0) + 1 }) as ShownPulse);
      void afterNextFrame().then(() => {
        if (!current()) return;
        hideTimer = setTimeout(() => {
          hideTimer = undefined;
          setPulse(null);
          if (!isInsideApp()) return;
          void afterNextFrame().then(() => {
            if (current()) void ready(number);
          });
        }, holdMs);
      });
    };

    Promise.all([
      listenEvent("clipboardPulse", (payload) => show({ kind: "clipboard", payload }, frontendConfig.clipboardPulseHoldMs)),
      listenEvent("connectionPulse", (payload) =>
        show({ kind: "connection", payload }, frontendConfig.connectionPulseHoldMs),
      ),
    ]).then(
      (registered) => {
        if (!open) {
          registered.forEach((remove) => remove());
          return;
        }
        removers.push(...registered);
        document.documentElement.classList.add("edge-pulse-ready");
        const received = newest;
        return afterNextFrame()
          .then(() => {
            setWarming(false);
            return afterNextFrame();
          })
          .then(() => {
            if (open) void ready(received);
          });
      },
      () => undefined,
    );

    if (!isInsideApp()) show({ kind: "clipboard", payload: demoClipboardPulse() }, frontendConfig.clipboardPulseHoldMs);

    return () => {
      open = false;
      if (hideTimer !== undefined) clearTimeout(hideTimer);
      removers.forEach((remove) => remove());
      document.documentElement.classList.remove(windowClass, "edge-pulse-ready");
      document.body.classList.remove(windowClass);
    };
  }, []);

  if (pulse === null) {
    return warming ? (
      <div className="pulse-warm-up" aria-hidden="true">
        <ClipboardPulseView pulse={warmUpPulse} />
      </div>
    ) : (
      <div className="pulse-layer" />
    );
  }
  // The sequence is the drawing's identity: a new pulse starts its animation from the beginning.
  return pulse.kind === "clipboard" ? (
    <ClipboardPulseView key={pulse.sequence} pulse={pulse.payload} />
  ) : (
    <ConnectionPulseView key={pulse.sequence} pulse={pulse.payload} />
  );
}
