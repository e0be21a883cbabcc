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
  // What reached the page and what changed in it, counted for the idle figures.
  const seen = { snapshots: 0, mutations: 0 };
  const run = async () => {
    // A snapshot event whose computer name differs from the last one reported: one report for
    // a run of equal ones, so that reporting costs the idle figures nothing.
    let reportedName;
    bridge.listen("velmora://snapshot", (payload) => {
      seen.snapshots += 1;
      const deviceName = payload?.device?.name ?? null;
      if (deviceName === reportedName) return;
      reportedName = deviceName;
      post({ kind: "event", event: "velmora://snapshot", deviceName });
    });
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
  // Keys the desktop tests press in "main" (through the X server) to ask for what the core
  // would ask of the shell: a clipboard pulse from the right, the remote view and its end.
  const keyRequests = { F7: "clipboard_pulse", F8: "open_remote_view", F9: "close_remote_view" };
  const centre = (element) => {
    const box = element.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  };
  const button = (text) => [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === text);
  // The approval card: what it shows and where its answers are, once the request is in.
  const reportApproval = async () => {
    let requestId = null;
    try {
      requestId = (await bridge.invoke("get_snapshot", {}))?.pendingRequests?.[0]?.id ?? null;
    } catch (reason) {
      requestId = "rejected: " + failure(reason);
    }
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline && !(button("Approve") && button("Deny")))
      await new Promise((r) => setTimeout(r, 100));
    const approve = button("Approve");
    const deny = button("Deny");
    post({
      kind: "approval",
      requestId,
      text: document.getElementById("root")?.innerText ?? "",
      approve: approve ? centre(approve) : null,
      deny: deny ? centre(deny) : null,
    });
  };
  // The remote view: each click asks to flip its full screen, as the view's own control would.
  const watchRemoteView = () => {
    document.addEventListener("click", async () => {
      try {
        post({ kind: "toggle", fullscreen: await bridge.invoke("toggle_pip_fullscreen", {}) });
      } catch (reason) {
        post({ kind: "toggle", error: failure(reason) });
      }
    });
    post({ kind: "pip", text: document.getElementById("root")?.innerText ?? "" });
    // Each new picture the view shows: its size and the colour near its bottom-left corner, 100
    // pixels in from both edges: the other computer's program draws its edge glows (a member
    // coming online, a copy) along the edges, and such a glow is part of that screen too.
    let shown = null;
    setInterval(() => {
      const image = document.querySelector("img.pip-view__slot.is-visible");
      const frameId = image?.dataset?.frameId;
      if (!image || !frameId || frameId === shown || !image.naturalWidth) return;
      shown = frameId;
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const [r, g, b] = context.getImageData(100, image.naturalHeight - 100, 1, 1).data;
      post({ kind: "frame", frameId: Number(frameId), width: image.naturalWidth, height: image.naturalHeight, corner: [r, g, b] });
    }, 200);
  };
  // What the page's policy and the bridge refuse: an inline script, a request to the loopback's
  // port 80, and a bridge call from a frame inside the page that calls the handler itself.
  const violations = [];
  document.addEventListener("securitypolicyviolation", (event) =>
    violations.push({ directive: event.violatedDirective, blocked: event.blockedURI }),
  );
  const reportPolicy = async () => {
    window.__velmoraInlineRan = false;
    const inline = document.createElement("script");
    inline.textContent = "window.__velmoraInlineRan = true;";
    document.head.appendChild(inline);
    let loopback = null;
    try {
      await fetch("http://ipc.localhost/");
      loopback = "answered";
    } catch (reason) {
      loopback = "refused: " + failure(reason);
    }
    // Without an address: the shell refuses every navigation to a page not its own, and an
    // empty frame has its document at once.
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    let frameCall = null;
    const handler = frame.contentWindow?.webkit?.messageHandlers?.velmora;
    if (!handler) {
      frameCall = "no handler";
    } else {
      for (const message of [{ command: "get_snapshot", args: {} }, { command: "get_snapshot", args: {}, key: "0" }]) {
        try {
          await handler.postMessage(message);
          frameCall = "answered";
          break;
        } catch (reason) {
          frameCall = "rejected: " + failure(reason);
        }
      }
    }
    frame.remove();
    await pause(100);
    post({ kind: "policy", inlineRan: window.__velmoraInlineRan, loopback, frameCall, violations });
  };
  const rootText = () => document.getElementById("root")?.innerText ?? "";
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // Every toast the main view shows, as it appears.
  const watchToasts = () => {
    const seen = new WeakSet();
    new MutationObserver(() => {
      for (const message of document.querySelectorAll(".toast__message")) {
        if (seen.has(message)) continue;
        seen.add(message);
        post({ kind: "toast", message: message.innerText });
      }
    }).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  };
  // The settings and permission pages as shown, then home again; and what the core answers
  // about this system's permissions.
  const reportPages = async () => {
    const open = async (label) => {
      document.querySelector(`nav button[aria-label="${label}"]`)?.click();
      await pause(300);
      return rootText();
    };
    const settings = await open("Settings");
    const permissions = await open("Permissions");
    await open("Velmora");
    let capabilityAnswer = null;
    try {
      await bridge.invoke("request_capability", { capabilityId: "inputCapture" });
      capabilityAnswer = "ok";
    } catch (reason) {
      capabilityAnswer = failure(reason);
    }
    const snapshot = await bridge.invoke("get_snapshot", {});
    const network = snapshot?.capabilities?.find((item) => item.id === "network");
    post({ kind: "pages", settings, permissions, capabilityAnswer, networkDetail: network?.detail ?? null });
  };
  // Asks the first nearby computer named `name` to form a group with this one.
  const askToJoin = async (name) => {
    const snapshot = await bridge.invoke("get_snapshot", {});
    const peer = snapshot?.nearbyDevices?.find((device) => device.name === name);
    if (!peer) return post({ kind: "join", error: "no nearby computer named " + name });
    try {
      await bridge.invoke("request_join", { peerId: peer.id });
      post({ kind: "join", ok: true });
    } catch (reason) {
      post({ kind: "join", error: failure(reason) });
    }
  };
  // Turns the remote view on, as its switch on the settings page would.
  const enableRemoteView = async () => {
    try {
      await bridge.invoke("update_settings", { patch: { remoteViewEnabled: true } });
      post({ kind: "settings", ok: true });
    } catch (reason) {
      post({ kind: "settings", error: failure(reason) });
    }
  };
  const probeKeys = {
    F3: enableRemoteView,
    F4: () => askToJoin("Laptop C"),
    F5: () =>
      post({
        kind: "text",
        text: rootText(),
        running: document.getAnimations().filter((animation) => animation.playState === "running").length,
        snapshots: seen.snapshots,
        mutations: seen.mutations,
      }),
    F6: reportPages,
    // Shows the settings page and stays there (F7 asks for a pulse).
    F2: async () => {
      document.querySelector('nav button[aria-label="Settings"]')?.click();
      await pause(300);
      post({ kind: "opened", text: rootText() });
    },
  };
  // Each change of the page's visibility and how many animations still run then. On the window,
  // so that it runs after the page's own listeners on the document.
  const watchVisibility = () =>
    window.addEventListener("visibilitychange", () =>
      post({
        kind: "visibility",
        state: document.visibilityState,
        running: document.getAnimations().filter((animation) => animation.playState === "running").length,
      }),
    );
  // Each time one of these phrases comes into the page's text (it was not there before).
  const watchedPhrases = ["Name this group", "1 of 2 computers online", "2 of 2 computers online"];
  const watchPhrases = () => {
    const present = new Set();
    const look = () => {
      const text = rootText();
      for (const phrase of watchedPhrases) {
        const now = text.includes(phrase);
        if (now && !present.has(phrase)) post({ kind: "phrase", phrase });
        if (now) present.add(phrase);
        else present.delete(phrase);
      }
    };
    new MutationObserver(look).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
    look();
  };
  // What the approval card says once it is answered, while the core takes the answer.
  // With the wall-clock times (ms since the epoch, the machine's one clock) at which the page
  // got the click and showed the progress, so a test can tell where the time went.
  const watchProgress = () => {
    let reported = false;
    let clickedAt = null;
    document.addEventListener("click", () => (clickedAt ??= Date.now()), true);
    new MutationObserver(() => {
      const progress = document.querySelector(".approval-card__progress");
      if (!progress || reported) return;
      reported = true;
      post({ kind: "progress", text: progress.innerText, clickedAt, shownAt: Date.now() });
    }).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  };
  // Each pulse the overlay shows: once a frame holding it has been painted (the second
  // animation frame after it came into the page), with the frames painted so far, and as it
  // goes, with the frames painted while it was there. A pulse never painted reports only its
  // end, with no frame.
  const watchPulses = () => {
    let shown = null;
    const countFrames = (pulse) => {
      if (shown !== pulse) return;
      pulse.frames += 1;
      if (pulse.frames === 2) post({ kind: "pulse_painted", pulse: pulse.kind, frames: pulse.frames });
      requestAnimationFrame(() => countFrames(pulse));
    };
    new MutationObserver(() => {
      const element = document.querySelector(".clipboard-pulse, .connection-pulse");
      if (element && shown?.element !== element) {
        if (shown) post({ kind: "pulse_ended", pulse: shown.kind, frames: shown.frames });
        const kind = element.classList.contains("clipboard-pulse") ? "clipboard" : "connection";
        shown = { element, kind, frames: 0 };
        const pulse = shown;
        requestAnimationFrame(() => countFrames(pulse));
      } else if (!element && shown) {
        post({ kind: "pulse_ended", pulse: shown.kind, frames: shown.frames });
        shown = null;
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  };
  if (bridge.label === "main") {
    new MutationObserver((records) => (seen.mutations += records.length)).observe(document.documentElement, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
    watchPhrases();
    watchVisibility();
    document.addEventListener("keydown", (event) => {
      if (keyRequests[event.key]) post({ kind: keyRequests[event.key] });
      if (probeKeys[event.key]) probeKeys[event.key]();
    });
    watchToasts();
    run().then(reportPolicy);
  } else if (bridge.label === "approval") {
    watchProgress();
    reportApproval();
  } else if (bridge.label === "pip") {
    watchRemoteView();
  } else if (bridge.label === "clipboard-pulse") {
    watchPulses();
  }
})();
