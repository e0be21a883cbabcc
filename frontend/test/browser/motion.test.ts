// What moves on each page and for how long. A window drawn in software pays for every frame of
// an animation, so nothing may repaint for as long as a page stays open: a looping mark runs a
// few times and rests, or moves in steps at a low rate. With reduced motion asked for, only the
// spinners of running work still turn, and slowly.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSnapshot, demoSnapshotWithoutGroup } from "../../src/bridge/demoData.ts";
import type { AppSnapshot } from "../../src/types/records.ts";
import { browserSession, openPage, type MockResult } from "./harness.ts";

const session = browserSession({ width: 760, height: 520 });

// The most pictures a second an endless motion may ask for, and the most rounds a smooth one runs.
const steppedFramesPerSecond = 12;
const smoothRounds = 3;

interface Motion {
  name: string;
  target: string;
  rounds: number | null; // null: endless
  roundMs: number;
  framesPerRound: number | null; // null: smooth (every frame)
}

// The page's animations, running or paused, with the pictures each asks for.
function motions(page: Page): Promise<Motion[]> {
  return page.evaluate(() =>
    document.getAnimations().map((animation) => {
      const effect = animation.effect as KeyframeEffect;
      const timing = effect.getComputedTiming();
      const frames = effect.getKeyframes();
      // Each segment between two keyframes eases with its first keyframe's timing function.
      let steps: number | null = 0;
      for (const frame of frames.slice(0, -1)) {
        const match = /^steps\((\d+)/.exec(frame.easing ?? "");
        steps = match && steps !== null ? steps + Number(match[1]) : null;
      }
      const element = effect.target as Element;
      return {
        name: (animation as CSSAnimation).animationName ?? "",
        target: `${element.className}${effect.pseudoElement ?? ""}`,
        rounds: timing.iterations === Infinity ? null : Number(timing.iterations),
        roundMs: Number(timing.duration),
        framesPerRound: steps,
      };
    }),
  );
}

function framesPerSecond(motion: Motion): number {
  return motion.framesPerRound === null ? Infinity : (motion.framesPerRound * 1000) / motion.roundMs;
}

// A motion that would repaint for as long as the page is open: endless or long and smooth.
function keepsRepainting(motion: Motion): boolean {
  if (framesPerSecond(motion) <= steppedFramesPerSecond) return false;
  return motion.rounds === null || motion.rounds > smoothRounds;
}

const nothingNearby = () => ({ ...demoSnapshotWithoutGroup(), nearbyDevices: [], nearbyGroups: [] });
const request = () => ({
  id: "request-1",
  fromDevice: { id: "device-r", name: "Studio", platform: "linux" as const, publicKey: "key-r" },
  requestedGroupId: null,
  requestedGroupName: null,
  receivedAt: new Date().toISOString(),
  expiresAt: new Date(Date.now() + 60_000).toISOString(),
});
const lease = (snapshot: AppSnapshot) => {
  snapshot.runtime.videoLease = {
    id: "lease-1",
    viewerDeviceId: "v",
    targetDeviceId: "t",
    targetName: "Workstation",
    active: true,
    fullscreen: false,
    fps: 24,
    latencyMs: 12,
  };
  return snapshot;
};

interface PageCase {
  reason: string;
  label: string;
  snapshot: () => AppSnapshot;
  results?: Record<string, MockResult>;
  // Brings the page to the state measured; resolves once it shows.
  reach(page: Page): Promise<void>;
  // Animations that must be there, so that the check is not passed by a page that never moved.
  moving: string[];
}

const navigate = (page: Page, name: string) =>
  page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name }).click();

const pages: PageCase[] = [
  {
    reason: "Nearby with nothing found",
    label: "main",
    snapshot: nothingNearby,
    reach: (page) => page.getByText("Listening for Velmora").waitFor(),
    moving: ["ping", "spin"],
  },
  {
    reason: "Nearby with peers, a join being asked and a request waiting",
    label: "main",
    snapshot: () => ({ ...demoSnapshotWithoutGroup(), pendingRequests: [request()] }),
    results: { request_join: { hold: true } },
    reach: async (page) => {
      await page.getByRole("button", { name: /Meeting Room/ }).click();
      await page.locator(".nearby-card .spinner").waitFor();
    },
    moving: ["ping", "chip-call", "spin"],
  },
  {
    reason: "the group and its layout editor",
    label: "main",
    snapshot: demoSnapshot,
    reach: (page) => page.locator(".layout-editor").waitFor(),
    moving: [],
  },
  {
    reason: "Settings",
    label: "main",
    snapshot: demoSnapshot,
    reach: async (page) => {
      await navigate(page, "Settings");
      await page.getByRole("heading", { name: "Settings" }).waitFor();
    },
    moving: [],
  },
  {
    reason: "Permissions with a request running",
    label: "main",
    snapshot: () => {
      const snapshot = demoSnapshot();
      snapshot.capabilities[0]!.status = "permission-needed";
      return snapshot;
    },
    results: { request_capability: { hold: true } },
    reach: async (page) => {
      await navigate(page, "Permissions");
      await page.getByRole("button", { name: "Allow local network" }).click();
      await page.locator(".permission-page .spinner").waitFor();
    },
    moving: ["spin"],
  },
  {
    reason: "the loading view",
    label: "main",
    snapshot: demoSnapshot,
    results: { get_snapshot: { hold: true } },
    reach: (page) => page.getByText("Opening Velmora").waitFor(),
    moving: ["spin"],
  },
  {
    reason: "the approval window",
    label: "approval",
    snapshot: () => ({ ...demoSnapshot(), pendingRequests: [request()] }),
    reach: (page) => page.locator(".approval-card").waitFor(),
    moving: [],
  },
  {
    reason: "the remote view while a lease runs",
    label: "pip",
    snapshot: () => lease(demoSnapshot()),
    reach: (page) => page.locator(".pip-view__live-dot").waitFor(),
    moving: ["live-blink"],
  },
];

async function open(entry: PageCase, reducedMotion: boolean): Promise<Page> {
  const ok = { value: null };
  const opened = await openPage(
    session.context,
    `${session.server.origin}/index.html`,
    {
      label: entry.label,
      results: {
        get_snapshot: { value: entry.snapshot() },
        recheck_permissions: ok,
        edge_pulse_ready: ok,
        ...entry.results,
      },
    },
    (page) => page.emulateMedia({ reducedMotion: reducedMotion ? "reduce" : "no-preference" }),
  );
  session.problems = opened.problems;
  await entry.reach(opened.page);
  return opened.page;
}

describe("motion on every page", () => {
  it.each(pages)("$reason: nothing repaints for as long as it is open", async (entry) => {
    const page = await open(entry, false);
    const found = await motions(page);
    expect(found.filter(keepsRepainting), JSON.stringify(found)).toEqual([]);
    for (const name of entry.moving) expect(found.map((motion) => motion.name)).toContain(name);
  });

  it.each(pages)("$reason: with reduced motion only a spinner turns, slowly", async (entry) => {
    const page = await open(entry, true);
    const found = await motions(page);
    const others = found.filter((motion) => !motion.target.split(" ").includes("spinner"));
    expect(others, JSON.stringify(found)).toEqual([]);
    for (const spinner of found) expect(framesPerSecond(spinner)).toBeLessThanOrEqual(4);
    const transitions: string[] = await page.evaluate(() =>
      Array.from(document.querySelectorAll("*"))
        .map((element) => getComputedStyle(element).transitionDuration)
        .filter((duration) => duration.split(",").some((part) => parseFloat(part) > 0)),
    );
    expect(transitions).toEqual([]);
  });
});
