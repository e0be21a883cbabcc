// The built page in Chromium: which view each window gets, the bridge traffic of the views and
// the main view's refresh rules, against a mocked native bridge.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSnapshot } from "../../src/bridge/demoData.ts";
import type { AppSnapshot } from "../../src/types/records.ts";
import {
  browserSession,
  commandsSent,
  emitEvent,
  keepScreenshot,
  openPage,
  recordedCalls,
  setResult,
  type MockBridgeConfig,
} from "./harness.ts";

const session = browserSession({ width: 760, height: 520 });

function snapshotNamed(groupName: string, change: (snapshot: AppSnapshot) => void = () => {}): AppSnapshot {
  const snapshot = demoSnapshot();
  snapshot.group!.name = groupName;
  change(snapshot);
  return snapshot;
}

function bridge(label: string, snapshot: AppSnapshot | { error: string } = snapshotNamed("Core group")): MockBridgeConfig {
  const ok = { value: null };
  return {
    label,
    results: {
      get_snapshot: "error" in snapshot ? { error: snapshot.error } : { value: snapshot },
      recheck_permissions: ok,
      request_capability: ok,
      respond_to_join: ok,
      edge_pulse_ready: ok,
    },
  };
}

async function open(path: string, mock?: MockBridgeConfig, beforeLoad?: (page: Page) => Promise<void>): Promise<Page> {
  const opened = await openPage(session.context, `${session.server.origin}/${path}`, mock, beforeLoad);
  session.problems = opened.problems;
  return opened.page;
}

const withClock = (page: Page) => page.clock.install();

describe("view choice", () => {
  it.each([
    { label: "main", path: "index.html", selector: ".main-app", reason: "the main window" },
    { label: "approval", path: "index.html", selector: ".approval-window", reason: "the approval window" },
    { label: "clipboard-pulse", path: "index.html", selector: ".pulse-layer", reason: "the pulse overlay" },
    { label: "pip", path: "index.html", selector: ".pip-view", reason: "a pip window without a query" },
    { label: "main", path: "index.html?window=pip", selector: ".main-app", reason: "the label wins over the query" },
    { label: "settings", path: "index.html", selector: ".main-app", reason: "any other label shows the main view" },
  ])("inside the application: $reason", async ({ label, path, selector }) => {
    const page = await open(path, bridge(label));
    await page.locator(selector).waitFor();
  });

  it.each([
    { query: "", selector: ".main-app", reason: "no query shows the main view" },
    { query: "?window=pip", selector: ".pip-view", reason: "the remote view" },
    { query: "?window=approval", selector: ".approval-card", reason: "the approval view with its sample request" },
    { query: "?window=clipboard-pulse", selector: ".clipboard-pulse", reason: "the pulse view with its sample pulse" },
    { query: "?window=unknown", selector: ".main-app", reason: "an unknown name shows the main view" },
  ])("outside the application: $reason", async ({ query, selector }) => {
    const page = await open(`index.html${query}`);
    await page.locator(selector).waitFor();
  });
});

describe("main view refresh", () => {
  it("loads at start, polls every 3,500 ms and rechecks on focus", async () => {
    const page = await open("index.html", bridge("main"), withClock);
    await page.getByRole("heading", { name: "Core group" }).waitFor();
    // Stop the page's clock wherever it stands; from then on only the test moves it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10);
    const loads = async () => (await commandsSent(page)).filter((command) => command === "get_snapshot").length;
    const atPause = await loads();
    expect(await commandsSent(page)).toEqual(Array(atPause).fill("get_snapshot"));

    await page.clock.runFor(3_500);
    await page.waitForFunction((count) => (window as any).__mock.calls.length === count, atPause + 1);
    await page.clock.runFor(7_000);
    await page.waitForFunction((count) => (window as any).__mock.calls.length === count, atPause + 3);

    await setResult(page, "get_snapshot", { value: snapshotNamed("After focus") });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByRole("heading", { name: "After focus" }).waitFor();
    expect((await commandsSent(page)).slice(atPause + 3)).toEqual(["recheck_permissions", "get_snapshot"]);
  });

  it("shows every snapshot event in place of the shown snapshot", async () => {
    const page = await open("index.html", bridge("main"));
    await page.getByRole("heading", { name: "Core group" }).waitFor();
    await emitEvent(page, "velmora://snapshot", snapshotNamed("Pushed by the core"));
    await page.getByRole("heading", { name: "Pushed by the core" }).waitFor();
  });

  it("keeps the loading view and shows the error after a failed first load, until an event arrives", async () => {
    const page = await open("index.html", bridge("main", { error: "Velmora is still starting" }));
    await page.getByRole("alert").filter({ hasText: "Velmora is still starting" }).waitFor();
    expect(await page.getByText("Opening Velmora").isVisible()).toBe(true);
    await emitEvent(page, "velmora://snapshot", snapshotNamed("Late but fine"));
    await page.getByRole("heading", { name: "Late but fine" }).waitFor();
    await page.getByRole("button", { name: "Dismiss" }).click();
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("registers one snapshot listener", async () => {
    const page = await open("index.html", bridge("main"));
    await page.getByRole("heading", { name: "Core group" }).waitFor();
    expect(await page.evaluate(() => (window as any).__mock.listenerCount("velmora://snapshot"))).toBe(1);
  });
});

describe("views and the bridge", () => {
  it("the pulse view announces readiness only after both listeners are registered", async () => {
    const page = await open("index.html", bridge("clipboard-pulse"));
    // The page marks itself ready, then says so once a frame is drawn.
    await page.waitForFunction(() => document.documentElement.classList.contains("edge-pulse-ready"));
    await page.waitForFunction(() => (window as any).__mock.calls.length > 0);
    const calls = await recordedCalls(page);
    expect(calls.map((call) => call.command)).toEqual(["edge_pulse_ready"]);
    expect(calls[0]!.listeners).toEqual({ "velmora://clipboard-pulse": 1, "velmora://connection-pulse": 1 });
    expect(await page.evaluate(() => document.body.classList.contains("clipboard-pulse-window"))).toBe(true);

    await emitEvent(page, "velmora://clipboard-pulse", {
      originDeviceId: "a84c2e19f07d3b6c5e2a9d41",
      originName: "MacBook Air",
      direction: "left",
      formats: ["text/plain"],
    });
    await page.getByText("Clipboard from MacBook Air").waitFor();
  });

  it("the remote view follows the lease of each snapshot and listens for frames and the pointer", async () => {
    const page = await open("index.html", bridge("pip"));
    await page.getByText("Remote computer").waitFor();
    const counts = await page.evaluate(() =>
      ["velmora://snapshot", "velmora://video-frame", "velmora://cursor"].map((event) => (window as any).__mock.listenerCount(event)),
    );
    expect(counts).toEqual([1, 1, 1]);
    await emitEvent(
      page,
      "velmora://snapshot",
      snapshotNamed("any", (snapshot) => {
        snapshot.runtime.videoLease = {
          id: "lease-1",
          viewerDeviceId: snapshot.device.id,
          targetDeviceId: "5d07b3e8c1a94f2e7b6c0d18",
          targetName: "Linux Workstation",
          active: true,
          fullscreen: true,
          fps: 0,
          latencyMs: null,
        };
      }),
    );
    await page.getByText("Linux Workstation").waitFor();
    expect(await page.locator(".pip-view.is-fullscreen").count()).toBe(1);
    // Besides the snapshot, only the newest frame that may have come before the page listened.
    await page.waitForFunction(() => (window as any).__mock.calls.length === 2);
    expect(await commandsSent(page)).toEqual(["get_snapshot", "get_latest_video_frame"]);
  });

  it("the approval view answers the first pending request", async () => {
    const sample = snapshotNamed("Core group", (snapshot) => {
      snapshot.pendingRequests = [
        {
          id: "request-1",
          fromDevice: { id: "c6e1f4a09b2d7e3c8a5f1b70", name: "Guest iMac", platform: "macos", publicKey: "k" },
          requestedGroupId: null,
          requestedGroupName: null,
          receivedAt: "2025-12-15T12:00:00Z",
          expiresAt: "2025-12-15T12:01:00Z",
        },
      ];
    });
    const page = await open("index.html", bridge("approval", sample));
    await page.getByRole("heading", { name: "Guest iMac" }).waitFor();
    await page.getByText("Guest iMac wants to form a new group.").waitFor();
    await page.getByRole("button", { name: "Approve" }).click();
    await page.waitForFunction(() => (window as any).__mock.calls.length === 2);
    const calls = await recordedCalls(page);
    expect(calls.map(({ command, args }) => ({ command, args }))).toEqual([
      { command: "get_snapshot", args: {} },
      { command: "respond_to_join", args: { requestId: "request-1", approved: true } },
    ]);
  });

  it("renders names from other computers as text, never as markup", async () => {
    const hostile = '<img src=x onerror="window.__injected=1">';
    const page = await open(
      "index.html",
      bridge(
        "main",
        snapshotNamed(hostile, (snapshot) => {
          snapshot.group!.members[1]!.name = hostile;
        }),
      ),
    );
    await page.getByRole("heading", { name: hostile }).waitFor();
    expect(await page.getByText(hostile, { exact: true }).count()).toBe(2);
    expect(await page.locator("main img").count()).toBe(0);
    expect(await page.evaluate(() => (window as any).__injected)).toBeUndefined();
  });
});

describe("demo mode", () => {
  it("shows the demo group and sends nothing beyond loading the three files", async () => {
    const requests: string[] = [];
    const page = await open("index.html", undefined, async (page) => {
      page.on("request", (request) => requests.push(new URL(request.url()).pathname));
    });
    await page.getByRole("heading", { name: "Design Desk" }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByText("Linux Workstation").waitFor();
    expect(requests.filter((path) => path !== "/favicon.ico").sort()).toEqual([
      "/assets/index.css",
      "/assets/index.js",
      "/index.html",
    ]);
  });

  it("without a group lists the nearby groups and only the computers that belong to none", async () => {
    const page = await open("index.html?empty=1");
    await page.getByRole("heading", { name: "Nearby" }).waitFor();
    const names = await page.locator(".nearby-card__name").allTextContents();
    expect(names).toEqual(["Design Desk", "Studio Loft", "Meeting Room iMac"]);
  });

  it.each([
    { platform: "windows", items: ["network"] },
    { platform: "linux", items: ["inputInjection", "inputCapture", "network", "screenCapture"] },
    { platform: "macos", items: ["inputInjection", "inputCapture", "network", "screenCapture"] },
  ])("the $platform permission gate lists $items and opens once they are granted", async ({ platform, items }) => {
    const page = await open(`index.html?permissions=${platform}`);
    await page.getByRole("heading", { name: "Set up system access" }).waitFor();
    const rows = page.locator(".permission-item");
    expect(await rows.evaluateAll((elements) => elements.map((element) => element.getAttribute("data-capability")))).toEqual(
      items,
    );
    for (const id of items) {
      await page.locator(`.permission-item[data-capability="${id}"] button`).click();
      await page.locator(`.permission-item[data-capability="${id}"] .is-ready`).or(page.locator(".main-app")).waitFor();
    }
    await page.locator(".main-app").waitFor();
    expect(await page.getByRole("heading", { name: "Set up system access" }).count()).toBe(0);
  });

  it("ignores an unknown permissions platform", async () => {
    const page = await open("index.html?permissions=amiga");
    await page.getByRole("heading", { name: "Design Desk" }).waitFor();
  });

  it("takes simulated events as page events named like the real ones", async () => {
    const page = await open("index.html");
    await page.getByRole("heading", { name: "Design Desk" }).waitFor();
    await page.evaluate((detail) => window.dispatchEvent(new CustomEvent("velmora://snapshot", { detail })), snapshotNamed("Simulated"));
    await page.getByRole("heading", { name: "Simulated" }).waitFor();
  });

  it("draws the main window with visible content", async () => {
    const page = await open("index.html");
    await page.getByRole("heading", { name: "Design Desk" }).waitFor();
    const statistics = keepScreenshot("main-demo", await page.screenshot());
    expect(statistics.width).toBe(760);
    expect(statistics.height).toBe(520);
    expect(statistics.distinctColours).toBeGreaterThan(50);
    expect(statistics.foregroundShare).toBeGreaterThan(0.05);
  });
});
