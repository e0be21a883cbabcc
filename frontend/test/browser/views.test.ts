// The approval, pulse and remote-view windows against a mocked core: the pulse timings on
// Playwright's clock, and the remote view's frames with decodes the test finishes itself.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSnapshot } from "../../src/bridge/demoData.ts";
import type { AppSnapshot, JoinRequest, VideoLease } from "../../src/types/records.ts";
import { browserSession, commandsSent, emitEvent, openPage, recordedCalls, sentArguments, settleHeld, type MockResult } from "./harness.ts";

const session = browserSession({ width: 640, height: 480 });

async function open(label: string, snapshot: AppSnapshot, results: Record<string, MockResult> = {}, beforeLoad?: (page: Page) => Promise<void>) {
  const opened = await openPage(
    session.context,
    `${session.server.origin}/index.html`,
    { label, results: { get_snapshot: { value: snapshot }, edge_pulse_ready: { value: null }, ...results } },
    beforeLoad,
  );
  session.problems = opened.problems;
  return opened.page;
}

const hostile = '<img src=x onerror="window.__injected=1">';

describe("approval window", () => {
  const request: JoinRequest = {
    id: "request-1",
    fromDevice: { id: "c6e1f4a09b2d7e3c8a5f1b70", name: hostile, platform: "linux", publicKey: "k" },
    requestedGroupId: "g",
    requestedGroupName: "Night <b>Shift</b>",
    receivedAt: "2025-12-15T12:00:00Z",
    expiresAt: "2025-12-15T12:01:00Z",
  };
  const withRequest = () => ({ ...demoSnapshot(), pendingRequests: [request] });

  it("shows the requester as text, takes the focus on the card, not on Approve", async () => {
    const page = await open("approval", withRequest());
    await page.getByRole("heading", { name: hostile }).waitFor();
    await page.getByText(`${hostile} wants to join Night <b>Shift</b>.`).waitFor();
    await page.getByText("Connection request · Linux").waitFor();
    expect(await page.evaluate(() => document.activeElement?.classList.contains("approval-card"))).toBe(true);
    // A stray Enter while the window opens answers nothing.
    await page.keyboard.press("Enter");
    await page.keyboard.press(" ");
    expect((await page.evaluate(() => (window as any).__mock.calls.length))).toBe(1);
    expect(await page.evaluate(() => (window as any).__injected)).toBeUndefined();
  });

  it("keeps the card after a failed answer and clears it once the core took one", async () => {
    const page = await open("approval", withRequest(), { respond_to_join: { error: "This request has expired" } });
    await page.getByRole("button", { name: "Deny" }).click();
    expect(await sentArguments(page, "respond_to_join")).toEqual({ requestId: "request-1", approved: false });
    expect(await page.locator(".approval-card").count()).toBe(1);
    await page.evaluate(() => ((window as any).__mock.results.respond_to_join = { value: null }));
    await page.getByRole("button", { name: "Approve" }).click();
    expect(await sentArguments(page, "respond_to_join", 2)).toEqual({ requestId: "request-1", approved: true });
    await page.locator(".approval-card").waitFor({ state: "detached" });
  });

  // "Expires shortly" stays, with the real time left beside it, counted on the page's clock.
  it("counts the time the request has left down to its expiry", async () => {
    const expiry = Date.parse(request.expiresAt);
    const page = await open("approval", withRequest(), {}, (page) => page.clock.install({ time: expiry - 61_000 }));
    await page.clock.pauseAt(expiry - 60_000);
    const reads = async () =>
      `${await page.locator(".approval-card__expiry").textContent()}|${await page.getByRole("timer").getAttribute("aria-label")}`;
    for (const [left, expected] of [
      // Each count is shown a few milliseconds after its second begins.
      [59_990, "Expires shortly · 1:00|60 seconds left"],
      [59_001, "Expires shortly · 1:00|60 seconds left"],
      [58_990, "Expires shortly · 59 s|59 seconds left"],
      [41_990, "Expires shortly · 42 s|42 seconds left"],
      [500, "Expires shortly · 1 s|1 second left"],
      [-10, "Expires shortly · 0 s|0 seconds left"],
      [-15_000, "Expires shortly · 0 s|0 seconds left"],
    ] as const) {
      await page.clock.runFor(expiry - left - (await page.evaluate(() => Date.now())));
      const text = expected.split("|")[0]!;
      await page
        .waitForFunction((text) => document.querySelector(".approval-card__expiry")?.textContent === text, text, { timeout: 5_000 })
        .catch(() => {});
      expect(await reads(), `${left} ms before the expiry`).toBe(expected);
    }
  });

  it("shows nothing without a pending request", async () => {
    const page = await open("approval", demoSnapshot());
    await page.waitForFunction(() => (window as any).__mock.calls.length === 1);
    await page.locator(".approval-window").waitFor();
    expect(await page.locator(".approval-window").innerHTML()).toBe("");
  });
});

describe("pulse window", () => {
  const clipboard = (originName: string, direction = "left", formats = ["text/plain"]) => ({
    originDeviceId: "a84c2e19f07d3b6c5e2a9d41",
    originName,
    direction,
    formats,
  });
  const connection = (direction: string) => ({ peerDeviceId: "p", peerName: "Peer <i>one</i>", direction });

  async function openPulse() {
    const page = await open("clipboard-pulse", demoSnapshot(), {}, (page) => page.clock.install());
    await page.waitForFunction(() => document.documentElement.classList.contains("edge-pulse-ready"));
    // It says so once a frame is drawn after the mark.
    await page.waitForFunction(() =>
      (window as any).__mock.calls.some((call: { command: string }) => call.command === "edge_pulse_ready"),
    );
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    return page;
  }
  const shown = (page: Page) => page.locator(".clipboard-pulse, .connection-pulse").count();
  // Time for the two animation frames after which a pulse counts as drawn.
  const frames = 40;

  it.each([
    { kind: "clipboard", event: "velmora://clipboard-pulse", payload: clipboard("MacBook Air"), holdMs: 1_100 },
    { kind: "connection", event: "velmora://connection-pulse", payload: connection("left"), holdMs: 700 },
  ])("a $kind pulse clears $holdMs ms after it was drawn and the page then says it is ready again", async ({ event, payload, holdMs }) => {
    const page = await openPulse();
    const readyReports = async () => (await commandsSent(page)).filter((command) => command === "edge_pulse_ready").length;
    expect(await readyReports()).toBe(1);
    await emitEvent(page, event, payload);
    await page.locator(".pulse-layer[data-direction]").waitFor();
    // Drawn within the next two frames, from when the hold counts.
    await page.clock.runFor(holdMs - 1);
    expect(await shown(page)).toBe(1);
    expect(await readyReports()).toBe(1);
    await page.clock.runFor(frames);
    await page.locator(".pulse-layer[data-direction]").waitFor({ state: "detached" });
    // After a frame drawn without the pulse.
    await page.clock.runFor(100);
    await expect.poll(readyReports).toBe(2);
    // Each report says how many pulses had come, so the core can tell which pulse ended.
    const pulsesSaid = await page.evaluate(() =>
      (window as any).__mock.calls
        .filter((call: { command: string }) => call.command === "edge_pulse_ready")
        .map((call: { args: { pulses?: number } }) => call.args.pulses),
    );
    expect(pulsesSaid).toEqual([0, 1]);
  });

  it("a page that draws no frame for a while holds the pulse from when it draws it", async () => {
    const page = await openPulse();
    // As a starved web process: animation frames wait until the test lets them run.
    await page.evaluate(() => {
      const waiting: FrameRequestCallback[] = [];
      const original = window.requestAnimationFrame.bind(window);
      (window as any).__releaseFrames = () => waiting.splice(0).forEach((callback) => original(callback));
      window.requestAnimationFrame = (callback) => (waiting.push(callback), 0);
    });
    await emitEvent(page, "velmora://clipboard-pulse", clipboard("Late"));
    await page.getByText("Late").waitFor();
    await page.clock.runFor(3_000);
    expect(await shown(page)).toBe(1);
    await page.evaluate(() => {
      // The frames of a page that draws again, one after another.
      window.requestAnimationFrame = (callback) => (setTimeout(() => callback(performance.now()), 16), 0);
      (window as any).__releaseFrames();
    });
    await page.clock.runFor(1_099);
    expect(await shown(page)).toBe(1);
    await page.clock.runFor(frames);
    await page.locator(".clipboard-pulse").waitFor({ state: "detached" });
  });

  it("a second pulse 500 ms later starts its drawing anew and holds from its own start", async () => {
    const page = await openPulse();
    await emitEvent(page, "velmora://clipboard-pulse", clipboard("First"));
    await page.getByText("First").waitFor();
    await page.clock.runFor(500);
    await page.evaluate(() => document.querySelector(".clipboard-pulse")!.setAttribute("data-old", "1"));
    await emitEvent(page, "velmora://clipboard-pulse", clipboard("Second", "top-right", ["text/plain", "text/html"]));
    await page.getByText("Second").waitFor();
    expect(await page.locator(".clipboard-pulse[data-old]").count()).toBe(0);
    expect(await page.getByRole("img", { name: "Rich text" }).count()).toBe(1);
    expect(await page.locator(".clipboard-pulse__glow--disc.is-top-right").count()).toBe(1);
    await page.clock.runFor(1_099);
    expect(await shown(page)).toBe(1);
    await page.clock.runFor(frames);
    await page.locator(".clipboard-pulse").waitFor({ state: "detached" });
  });

  it("a connection pulse toward a corner draws two bars and keeps the peer's name as data", async () => {
    const page = await openPulse();
    await emitEvent(page, "velmora://connection-pulse", connection("bottom-right"));
    const layer = page.locator(".connection-pulse");
    await layer.waitFor();
    expect(await layer.getAttribute("aria-hidden")).toBe("true");
    expect(await layer.getAttribute("data-peer-name")).toBe("Peer <i>one</i>");
    expect(await page.locator(".connection-pulse__bar").evaluateAll((bars) => bars.map((bar) => bar.className))).toEqual([
      "connection-pulse__bar is-bottom",
      "connection-pulse__bar is-right",
    ]);
  });

  it("a connection pulse replacing a clipboard pulse clears 700 ms after it", async () => {
    const page = await openPulse();
    await emitEvent(page, "velmora://clipboard-pulse", clipboard(hostile, "right", ["image/png"]));
    await page.getByRole("img", { name: "Image" }).waitFor();
    expect(await page.locator(".clipboard-pulse__notice strong").textContent()).toBe(hostile);
    await page.clock.runFor(600);
    await emitEvent(page, "velmora://connection-pulse", connection("top"));
    await page.locator(".connection-pulse").waitFor();
    await page.clock.runFor(699);
    expect(await shown(page)).toBe(1);
    await page.clock.runFor(frames);
    await page.locator(".connection-pulse").waitFor({ state: "detached" });
    expect(await page.evaluate(() => (window as any).__injected)).toBeUndefined();
  });
});

describe("remote view", () => {
  const lease = (id: string, change: Partial<VideoLease> = {}): VideoLease => ({
    id,
    viewerDeviceId: "v",
    targetDeviceId: "t",
    targetName: "Linux Workstation",
    active: true,
    fullscreen: false,
    fps: 14.6,
    latencyMs: 38,
    ...change,
  });
  const withLease = (value: VideoLease | null) => {
    const snapshot = demoSnapshot();
    snapshot.runtime.videoLease = value;
    return snapshot;
  };

  // Decodes wait until the test finishes them, oldest first.
  const controlDecodes = async (page: Page) => {
    await page.addInitScript(() => {
      const decodes: { src: string; resolve(): void }[] = [];
      Object.assign(window, { __decodes: decodes });
      HTMLImageElement.prototype.decode = function (this: HTMLImageElement) {
        return new Promise<void>((resolve) => decodes.push({ src: this.src, resolve }));
      };
    });
  };

  async function openPip(first: VideoLease | null) {
    const page = await open("pip", withLease(first), {}, controlDecodes);
    await page.locator(".pip-view").waitFor();
    await page.waitForFunction(() => (window as any).__mock.listenerCount("velmora://video-frame") === 1);
    // Small distinct pictures, one per frame id.
    const pictures: string[] = await page.evaluate(() =>
      Array.from({ length: 120 }, (_, index) => {
        const canvas = document.createElement("canvas");
        canvas.width = 16;
        canvas.height = 10;
        const context = canvas.getContext("2d")!;
        context.fillStyle = `hsl(${index * 3}, 70%, 50%)`;
        context.fillRect(0, 0, 16, 10);
        context.fillStyle = "#fff";
        context.fillRect(index % 16, 0, 1, 10);
        return canvas.toDataURL("image/jpeg").slice("data:image/jpeg;base64,".length);
      }),
    );
    const frame = (frameId: number, leaseId = first?.id ?? "") =>
      emitEvent(page, "velmora://video-frame", {
        leaseId,
        targetDeviceId: "t",
        frameId,
        capturedAtMs: frameId,
        width: 16,
        height: 10,
        jpegBase64: pictures[frameId % pictures.length],
      });
    const decodingFrame = async (count: number) => {
      await page.waitForFunction((n) => (window as any).__decodes.length >= n, count);
      const src: string = await page.evaluate((n) => (window as any).__decodes[n - 1].src, count);
      return pictures.indexOf(src.slice("data:image/jpeg;base64,".length));
    };
    const finishOldest = () => page.evaluate(() => (window as any).__decodes.shift().resolve());
    const shownFrame = () =>
      page.evaluate(() => Number(document.querySelector(".pip-view__slot.is-visible")?.getAttribute("data-frame-id") ?? 0));
    const waitShown = (frameId: number) =>
      page.waitForFunction((id) => document.querySelector(".pip-view__slot.is-visible")?.getAttribute("data-frame-id") === String(id), frameId);
    return { page, frame, decodingFrame, finishOldest, shownFrame, waitShown };
  }

  it("shows a frame that came before the page listened, asked for once the listener is in", async () => {
    const page = await open("pip", withLease(lease("lease-1")), { get_latest_video_frame: { hold: true } });
    await page.getByText("Waiting for the freshest frame…").waitFor();
    expect(await page.locator(".pip-view__footer").textContent()).toBe("Fresh-frame modeLive");
    const jpegBase64: string = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 16;
      canvas.height = 10;
      canvas.getContext("2d")!.fillRect(0, 0, 16, 10);
      return canvas.toDataURL("image/jpeg").slice("data:image/jpeg;base64,".length);
    });
    const calls = (await recordedCalls(page)).filter((call) => call.command === "get_latest_video_frame");
    expect(calls).toHaveLength(1);
    expect(calls[0]!.listeners["velmora://video-frame"]).toBe(1);
    const frame = { leaseId: "lease-1", targetDeviceId: "t", frameId: 3, capturedAtMs: 3, width: 16, height: 10, jpegBase64 };
    await settleHeld(page, "get_latest_video_frame", { value: frame });
    await page.waitForFunction(() => document.querySelector(".pip-view__slot.is-visible")?.getAttribute("data-frame-id") === "3");
    expect(await page.getByText("Waiting for the freshest frame…").count()).toBe(0);
    expect(await page.locator(".pip-view__footer").textContent()).toBe("Fresh-frame mode15 fps38 ms");
  });

  it("frames 5, 7, 6 while 4 decodes: 4 is shown, then 7; 5 and 6 never", async () => {
    const pip = await openPip(lease("lease-1"));
    await pip.frame(4);
    expect(await pip.decodingFrame(1)).toBe(4);
    await pip.frame(5);
    await pip.frame(7);
    await pip.frame(6);
    await pip.finishOldest();
    await pip.waitShown(4);
    expect(await pip.decodingFrame(1)).toBe(7);
    await pip.finishOldest();
    await pip.waitShown(7);
    expect(await pip.page.evaluate(() => (window as any).__decodes.length)).toBe(0);
    expect(await pip.page.locator(".pip-view__slot.is-visible").count()).toBe(1);
    expect(await pip.page.getByText("Waiting for the freshest frame…").count()).toBe(0);
  });

  it("keeps advancing while frames arrive faster than one decode", async () => {
    const pip = await openPip(lease("lease-1"));
    let next = 1;
    await pip.frame(next++);
    const seen: number[] = [];
    const rounds = 20;
    for (let round = 0; round < rounds; round++) {
      await pip.frame(next++);
      await pip.frame(next++);
      await pip.decodingFrame(1);
      const before = await pip.shownFrame();
      await pip.finishOldest();
      await pip.page.waitForFunction(
        (old) => Number(document.querySelector(".pip-view__slot.is-visible")?.getAttribute("data-frame-id") ?? 0) > old,
        before,
      );
      seen.push(await pip.shownFrame());
    }
    expect(seen).toHaveLength(rounds);
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
    expect(new Set(seen).size).toBe(rounds);
    expect(seen.at(-1)).toBeGreaterThan(2 * rounds - 2);
  }, 60_000);

  it("a new lease shows the waiting panel; the old lease's frames and pointer are ignored", async () => {
    const pip = await openPip(lease("lease-1"));
    await pip.frame(1);
    await pip.finishOldest();
    await pip.waitShown(1);
    await emitEvent(pip.page, "velmora://cursor", { leaseId: "lease-1", x: 0.5, y: 0.5, visible: true });
    await pip.page.locator(".pip-view__cursor").waitFor();

    await emitEvent(pip.page, "velmora://snapshot", withLease(lease("lease-2", { targetName: "MacBook Air", fps: 0, latencyMs: null })));
    await pip.page.getByText("Waiting for the freshest frame…").waitFor();
    await pip.page.getByText("MacBook Air").waitFor();
    expect(await pip.page.locator(".pip-view__cursor").count()).toBe(0);
    expect(await pip.page.locator(".pip-view__footer").textContent()).toBe("Fresh-frame modeLive");
    await pip.frame(9, "lease-1");
    await emitEvent(pip.page, "velmora://cursor", { leaseId: "lease-1", x: 0.2, y: 0.2, visible: true });
    await pip.frame(1, "lease-2");
    expect(await pip.decodingFrame(1)).toBe(1);
    await pip.finishOldest();
    await pip.waitShown(1);
    expect(await pip.page.locator(".pip-view__cursor").count()).toBe(0);
    // Only the shown slot is in the accessibility tree.
    expect(await pip.page.getByRole("img", { name: "Live view of MacBook Air" }).count()).toBe(1);
  });

  it.each([
    { y: 0.1, hidden: ["header"] },
    { y: 0.14, hidden: ["header"] },
    { y: 0.5, hidden: [] },
    { y: 0.86, hidden: ["footer"] },
  ])("a pointer at y = $y fades $hidden", async ({ y, hidden }) => {
    const pip = await openPip(lease("lease-1", { fullscreen: true }));
    await pip.frame(1);
    await pip.finishOldest();
    await pip.waitShown(1);
    await emitEvent(pip.page, "velmora://cursor", { leaseId: "lease-1", x: 0.25, y, visible: true });
    await pip.page.locator(".pip-view__cursor").waitFor();
    const classes = await pip.page.locator(".pip-view").getAttribute("class");
    expect(["header", "footer"].filter((part) => classes!.includes(`is-${part}-hidden`))).toEqual(hidden);
    expect(classes).toContain("is-fullscreen");
    const box = (await pip.page.locator(".pip-view__cursor").boundingBox())!;
    expect(Math.round(box.x)).toBe(160);
    expect(Math.round(box.y)).toBe(Math.round(480 * y));
    expect(await pip.page.locator(".pip-view__footer").textContent()).toBe("Fresh-frame mode15 fps38 ms");
    await emitEvent(pip.page, "velmora://cursor", { leaseId: "lease-1", x: 0.25, y, visible: false });
    await pip.page.locator(".pip-view__cursor").waitFor({ state: "detached" });
    expect(await pip.page.locator(".pip-view").getAttribute("class")).not.toContain("hidden");
  });
});
