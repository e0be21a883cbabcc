// Injected into every page by test builds: reports what the page shows and what the bridge
// answers, so the desktop tests can check the real front end from outside.
(() => {
  const post = (report) => window.webkit.messageHandlers.velmoraProbe.postMessage(report);
  const bridge = window.__VELMORA_BRIDGE__;
  if (!bridge) {
    post({ kind: "page", error: "no bridge" });
    return;
  }
  const failure = (reason) => (reason && reason.message) || String(reason);
  const run = async () => {
    bridge.listen("velmora://snapshot", (payload) =>
      post({ kind: "event", event: "velmora://snapshot", deviceName: payload?.device?.name ?? null }),
    );
    post({ kind: "listening" });
    let snapshotDevice = null;
    let snapshotDeviceId = null;
    let unknownCommand = null;
    try {
      const snapshot = await bridge.invoke("get_snapshot", {});
      snapshotDevice = snapshot?.device?.name ?? null;
      snapshotDeviceId = snapshot?.device?.id ?? null;
    } catch (reason) {
      snapshotDevice = "rejected: " + failure(reason);
    }
    try {
      await bridge.invoke("get_snapshotx", {});
    } catch (reason) {
      unknownCommand = failure(reason);
    }
    const root = () => document.getElementById("root");
    const deadline = Date.now() + 20000;
    // The loading view shows until the first snapshot is in.
    const shown = () => (root()?.innerText ?? "").trim() !== "" && !document.querySelector(".loading-view");
    while (Date.now() < deadline && !shown()) await new Promise((r) => setTimeout(r, 100));
    post({
      kind: "page",
      label: bridge.label,
      title: document.title,
      text: root()?.innerText ?? "",
      snapshotDevice,
      snapshotDeviceId,
      unknownCommand,
      secure: window.isSecureContext,
      origin: window.location.origin,
    });
    post({
      kind: "notify",
      title: "Velmora connection request",
      body: "<b>Desk</b> & <i>Co</i> wants to connect. Approve or deny from the popup.",
    });
  };
  run();
})();
