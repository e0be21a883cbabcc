// Every view drawn in demo mode, kept as screenshots for review and checked not to be blank.

import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { demoSnapshot } from "../../src/bridge/demoData.ts";
import { keepScreenshot, launchBrowser, openPage, servePage, type PageServer } from "./harness.ts";

let server: PageServer;
let browser: Browser;

beforeAll(async () => {
  [server, browser] = await Promise.all([servePage(), launchBrowser()]);
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const main = { width: 760, height: 520 };

interface Screen {
  name: string;
  path: string;
  viewport?: { width: number; height: number };
  prepare(page: Page): Promise<void>;
  // Windows that are transparent around their content are shot without a background.
  transparent?: boolean;
  minForeground?: number;
}

const dispatch = (page: Page, event: string, detail: unknown) =>
  page.evaluate(([name, payload]) => window.dispatchEvent(new CustomEvent(name, { detail: payload })), [event, detail] as const);

// Stops every running animation at the same moment of its timeline.
const freezeAnimations = (page: Page, atMs: number) =>
  page.evaluate((time) => {
    for (const animation of document.getAnimations()) {
      animation.pause();
      animation.currentTime = time;
    }
  }, atMs);

// A picture of a desktop drawn in the page, as the core would send it.
const desktopFrame = (page: Page) =>
  page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 880;
    canvas.height = 556;
    const context = canvas.getContext("2d")!;
    const sky = context.createLinearGradient(0, 0, 880, 556);
    sky.addColorStop(0, "#1d3b6e");
    sky.addColorStop(1, "#6a3f8f");
    context.fillStyle = sky;
    context.fillRect(0, 0, 880, 556);
    context.fillStyle = "rgba(255,255,255,0.92)";
    context.fillRect(120, 90, 520, 330);
    context.fillStyle = "#2a2f45";
    context.fillRect(120, 90, 520, 28);
    context.fillStyle = "#9aa3c0";
    for (let line = 0; line < 8; line++) context.fillRect(150, 150 + line * 30, 200 + ((line * 53) % 240), 10);
    context.fillStyle = "rgba(10,12,20,0.85)";
    context.fillRect(0, 520, 880, 36);
    return canvas.toDataURL("image/jpeg", 0.85).slice("data:image/jpeg;base64,".length);
  });

const lease = {
  id: "lease-demo",
  viewerDeviceId: demoSnapshot().device.id,
  targetDeviceId: "5d07b3e8c1a94f2e7b6c0d18",
  targetName: "Linux Workstation",
  active: true,
  fullscreen: false,
  fps: 14.6,
  latencyMs: 38,
};

const screens: Screen[] = [
  { name: "main-group", path: "index.html", prepare: (page) => page.getByRole("heading", { name: "Design Desk" }).waitFor() },
  { name: "main-nearby", path: "index.html?empty=1", prepare: (page) => page.getByRole("heading", { name: "Nearby" }).waitFor() },
  {
    name: "main-name-group",
    path: "index.html",
    prepare: async (page) => {
      await page.getByRole("heading", { name: "Design Desk" }).waitFor();
      await dispatch(page, "velmora://snapshot", { ...demoSnapshot(), needsGroupName: true });
      await page.getByRole("dialog", { name: "Name this group" }).waitFor();
      await freezeAnimations(page, 1_000);
    },
  },
  {
    name: "main-request",
    path: "index.html",
    prepare: async (page) => {
      await page.getByRole("heading", { name: "Design Desk" }).waitFor();
      const snapshot = demoSnapshot();
      snapshot.pendingRequests = [
        {
          id: "r1",
          fromDevice: { id: "c6e1f4a09b2d7e3c8a5f1b70", name: "Meeting Room iMac", platform: "macos", publicKey: "k" },
          requestedGroupId: snapshot.group!.id,
          requestedGroupName: snapshot.group!.name,
          // Open for a minute from now, as the core hands it out: an expired one closes its card.
          receivedAt: new Date().toISOString(),
          expiresAt: new Date(Date.now() + 60_000).toISOString(),
        },
      ];
      await dispatch(page, "velmora://snapshot", snapshot);
      await page.getByRole("button", { name: "Connection request" }).click();
      await page.getByRole("dialog", { name: "Meeting Room iMac" }).waitFor();
      await freezeAnimations(page, 1_000);
    },
  },
  {
    name: "settings",
    path: "index.html",
    prepare: async (page) => {
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("heading", { name: "Settings" }).waitFor();
    },
  },
  {
    name: "permissions-unlocked",
    path: "index.html",
    prepare: async (page) => {
      await page.getByRole("button", { name: "Permissions" }).click();
      await page.getByRole("heading", { name: "Permissions" }).waitFor();
    },
  },
  {
    name: "permissions-locked-windows",
    path: "index.html?permissions=windows",
    prepare: (page) => page.getByRole("heading", { name: "Set up system access" }).waitFor(),
  },
  {
    name: "permissions-locked-linux",
    path: "index.html?permissions=linux",
    prepare: (page) => page.getByRole("heading", { name: "Set up system access" }).waitFor(),
  },
  {
    name: "approval",
    path: "index.html?window=approval",
    viewport: { width: 390, height: 292 },
    transparent: true,
    prepare: (page) => page.getByRole("heading", { name: "Meeting Room iMac" }).waitFor(),
  },
  {
    name: "pulse-clipboard",
    path: "index.html?window=clipboard-pulse",
    viewport: { width: 640, height: 480 },
    transparent: true,
    minForeground: 0.02,
    prepare: async (page) => {
      await page.getByText("Clipboard from").waitFor();
      await freezeAnimations(page, 300);
    },
  },
  {
    name: "pulse-clipboard-corner",
    path: "index.html?window=clipboard-pulse",
    viewport: { width: 640, height: 480 },
    transparent: true,
    minForeground: 0.02,
    prepare: async (page) => {
      await page.getByText("Clipboard from").waitFor();
      await dispatch(page, "velmora://clipboard-pulse", {
        originDeviceId: "a84c2e19f07d3b6c5e2a9d41",
        originName: "MacBook Air",
        direction: "top-left",
        formats: ["text/plain", "text/html"],
      });
      await page.getByText("MacBook Air").waitFor();
      await freezeAnimations(page, 300);
    },
  },
  {
    name: "pulse-connection",
    path: "index.html?window=clipboard-pulse",
    viewport: { width: 640, height: 480 },
    transparent: true,
    minForeground: 0.01,
    prepare: async (page) => {
      await page.getByText("Clipboard from").waitFor();
      await dispatch(page, "velmora://connection-pulse", {
        peerDeviceId: "5d07b3e8c1a94f2e7b6c0d18",
        peerName: "Linux Workstation",
        direction: "bottom-right",
      });
      await page.locator(".connection-pulse").waitFor();
      await freezeAnimations(page, 120);
    },
  },
  {
    name: "pip-waiting",
    path: "index.html?window=pip",
    viewport: { width: 440, height: 278 },
    transparent: true,
    prepare: (page) => page.getByText("Waiting for the freshest frame…").waitFor(),
  },
  {
    name: "pip-live",
    path: "index.html?window=pip",
    viewport: { width: 440, height: 278 },
    transparent: true,
    prepare: async (page) => {
      await page.getByText("Remote computer").waitFor();
      await dispatch(page, "velmora://snapshot", { ...demoSnapshot(), runtime: { ...demoSnapshot().runtime, videoLease: lease } });
      await page.getByText("Linux Workstation").waitFor();
      const jpegBase64 = await desktopFrame(page);
      await dispatch(page, "velmora://video-frame", {
        leaseId: lease.id,
        targetDeviceId: lease.targetDeviceId,
        frameId: 1,
        capturedAtMs: 1,
        width: 880,
        height: 556,
        jpegBase64,
      });
      await dispatch(page, "velmora://cursor", { leaseId: lease.id, x: 0.55, y: 0.5, visible: true });
      await page.locator(".pip-view__slot.is-visible").waitFor();
      await page.locator(".pip-view__cursor").waitFor();
    },
  },
];

describe("screens in demo mode", () => {
  it.each(screens)("$name", async ({ name, path, viewport, prepare, transparent, minForeground }) => {
    const context = await browser.newContext({ viewport: viewport ?? main });
    try {
      const { page, problems } = await openPage(context, `${server.origin}/${path}`);
      await prepare(page);
      // Let web fonts and the last layout settle before the picture is taken.
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      const statistics = keepScreenshot(name, await page.screenshot({ omitBackground: transparent ?? false }));
      expect(statistics.width).toBe((viewport ?? main).width);
      expect(statistics.distinctColours).toBeGreaterThan(20);
      expect(statistics.foregroundShare).toBeGreaterThan(minForeground ?? 0.05);
      expect(problems).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
