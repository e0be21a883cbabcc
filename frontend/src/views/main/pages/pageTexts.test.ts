import { describe, expect, it } from "vitest";
import { demoSnapshot } from "../../../bridge/demoData.ts";
import { permissionDemoSnapshot } from "../../../bridge/demo.ts";
import type { AppSnapshot, Capability, Platform } from "../../../types/records.ts";
import {
  alertLine,
  lockedHint,
  permissionButton,
  permissionLines,
  permissionName,
  permissionState,
  progressLine,
  setupName,
} from "./permissionTexts.ts";
import { requiredCapabilities } from "./requiredCapabilities.ts";
import { internetTexts, memberState, missingSharingCapability, relayHost, relayInUseLine, relayMark, relaySentence } from "./settingsTexts.ts";

const scope = "Applies to every computer in Design Desk.";

function snapshotWith(change: (snapshot: AppSnapshot) => void): AppSnapshot {
  const snapshot = demoSnapshot();
  change(snapshot);
  return snapshot;
}

const fallback = (on: boolean, video = false) => (snapshot: AppSnapshot) => {
  snapshot.group!.internet = { fallbackEnabled: on, videoEnabled: video, updatedAtMs: 1, updatedBy: "x" };
};

describe("relay texts", () => {
  it.each([
    ["wss://relay.example.net/v2/connect", "relay.example.net"],
    ["ws://127.0.0.1:9000/v2/connect", "127.0.0.1"],
    ["not a url", "relay.velmora.example"],
    ["", null],
    ["   ", null],
    ["mailto:someone", "relay.velmora.example"],
  ])("the host of %j is %s", (url, host) => {
    expect(relayHost(url)).toBe(host);
  });

  it.each([
    ["wss://relay.example.net/v2/connect", "Internet relay: relay.example.net"],
    ["", "No Internet relay is configured"],
  ])("the relay in use for %j reads %j", (url, line) => {
    expect(relayInUseLine(url)).toBe(line);
  });

  it.each([
    ["Relay refused the group!", "Relay refused the group!"],
    ["  relay is full  ", "relay is full."],
    ["Is the relay up?", "Is the relay up?"],
    ["Done.", "Done."],
  ])("the sentence of %j", (text, sentence) => {
    expect(relaySentence(text)).toBe(sentence);
  });

  it.each([
    ["connected", "Ready"],
    ["connecting", "Connecting"],
    ["error", "Unavailable"],
    ["disabled", "Off"],
  ] as const)("status %s reads %s", (status, mark) => {
    expect(relayMark(status)).toBe(mark);
  });

  it.each([
    {
      reason: "without a group",
      change: (s: AppSnapshot) => (s.group = null),
      fallbackDetail: "Join a group on your local network first.",
      videoDetail: "Join a group on your local network first.",
    },
    {
      reason: "fallback off (no policy yet)",
      change: () => {},
      fallbackDetail: `Use relay.velmora.example only when the local network cannot reach another computer. ${scope} Computers away from this network pick up the change the next time they share a network with a member.`,
      videoDetail: `Turn on Internet fallback to send encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback on, connected",
      change: (s: AppSnapshot) => {
        fallback(true)(s);
        s.runtime.relayStatus = "connected";
      },
      fallbackDetail: `Ready when the local network cannot reach another computer. LAN is always preferred. ${scope}`,
      videoDetail: `Send and receive encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback on, connecting, to the configured host",
      change: (s: AppSnapshot) => {
        fallback(true)(s);
        s.runtime.relayStatus = "connecting";
        s.settings.relayUrl = "wss://relay.example.net/v2/connect";
      },
      fallbackDetail: `Establishing a secure connection to relay.example.net. ${scope}`,
      videoDetail: `Send and receive encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback on, error with the relay's own text",
      change: (s: AppSnapshot) => {
        fallback(true)(s);
        s.runtime.relayStatus = "error";
        s.runtime.relayError = "The relay refused this group";
      },
      fallbackDetail: `The relay refused this group. ${scope}`,
      videoDetail: `Send and receive encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback on, error without text, unparsable address",
      change: (s: AppSnapshot) => {
        fallback(true)(s);
        s.runtime.relayStatus = "error";
        s.settings.relayUrl = "::::";
      },
      fallbackDetail: `Could not reach relay.velmora.example. Local network sharing still works. ${scope}`,
      videoDetail: `Send and receive encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback on, relay disabled",
      change: fallback(true),
      fallbackDetail: `Uses relay.velmora.example only when the local network cannot reach another computer. ${scope}`,
      videoDetail: `Send and receive encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback off, no relay configured",
      change: (s: AppSnapshot) => (s.settings.relayUrl = ""),
      fallbackDetail: `No Internet relay is configured. ${scope} Computers away from this network pick up the change the next time they share a network with a member.`,
      videoDetail: `Turn on Internet fallback to send encrypted preview video over the relay. ${scope}`,
    },
    {
      reason: "fallback on, no relay configured, whatever the status says",
      change: (s: AppSnapshot) => {
        fallback(true)(s);
        s.settings.relayUrl = "";
        s.runtime.relayStatus = "error";
        s.runtime.relayError = "encrypted relay URL is invalid";
      },
      fallbackDetail: `No Internet relay is configured. ${scope}`,
      videoDetail: `Send and receive encrypted preview video over the relay. ${scope}`,
    },
  ])("detail lines $reason", ({ change, fallbackDetail, videoDetail }) => {
    const texts = internetTexts(snapshotWith(change));
    expect(texts.fallbackDetail).toBe(fallbackDetail);
    expect(texts.videoDetail).toBe(videoDetail);
  });

  it.each([
    { on: false, video: true, shown: [false, false], reason: "video shows off while the relay is off" },
    { on: true, video: false, shown: [true, false], reason: "relay only" },
    { on: true, video: true, shown: [true, true], reason: "both" },
  ])("switches: $reason", ({ on, video, shown }) => {
    const texts = internetTexts(snapshotWith(fallback(on, video)));
    expect([texts.fallbackOn, texts.videoOn]).toEqual(shown);
  });
});

describe("member rows", () => {
  it.each([
    { online: false, paused: true, path: "lan", state: "Offline" },
    { online: true, paused: true, path: "relay", state: "Paused" },
    { online: true, paused: false, path: "relay", state: "Encrypted relay" },
    { online: true, paused: false, path: "lan", state: "LAN" },
    { online: true, paused: false, path: "direct-internet", state: "Online" },
    { online: true, paused: false, path: undefined, state: "Online" },
  ] as const)("$state", ({ online, paused, path, state }) => {
    expect(memberState({ online, paused }, path)).toBe(state);
  });
});

describe("settings notice", () => {
  const statuses = (ids: Partial<Record<string, Capability["status"]>>, remoteView: boolean) =>
    snapshotWith((s) => {
      s.settings.remoteViewEnabled = remoteView;
      for (const capability of s.capabilities) capability.status = ids[capability.id] ?? "ready";
    });
  it.each([
    { ids: {}, remoteView: true, expected: null, reason: "all ready" },
    { ids: { screenCapture: "permission-needed" }, remoteView: false, expected: null, reason: "screen only matters for the remote view" },
    { ids: { screenCapture: "permission-needed" }, remoteView: true, expected: "screenCapture", reason: "screen with the remote view" },
    { ids: { inputInjection: "checking" }, remoteView: false, expected: "inputInjection", reason: "any status but ready" },
    { ids: { network: "permission-needed" }, remoteView: true, expected: null, reason: "the network is the gate's business" },
  ] as const)("$reason", ({ ids, remoteView, expected }) => {
    expect(missingSharingCapability(statuses(ids, remoteView))?.id ?? null).toBe(expected);
  });
});

describe("permission rows", () => {
  const rowsOf = (platform: Platform) => {
    const snapshot =
      platform === "unknown" ? snapshotWith((s) => (s.device.platform = "unknown")) : permissionDemoSnapshot(platform);
    return requiredCapabilities(snapshot).map((capability) => ({
      name: permissionName(platform, capability),
      button: capability.status === "ready" ? null : permissionButton(platform, capability),
      state: permissionState(capability),
    }));
  };

  it.each<{ platform: Platform; rows: { name: string; button: string | null; state: string }[] }>([
    { platform: "windows", rows: [{ name: "Windows Firewall", button: "Allow local network", state: "Access needed" }] },
    {
      platform: "macos",
      rows: [
        { name: "Accessibility", button: "Open settings", state: "Access needed" },
        { name: "Input Monitoring", button: "Open settings", state: "Access needed" },
        { name: "Local Network", button: "Open settings", state: "Access needed" },
        { name: "Screen Recording", button: "Open settings", state: "Access needed" },
      ],
    },
    {
      platform: "linux",
      rows: [
        { name: "Input control", button: "Allow access", state: "Access needed" },
        { name: "Input capture", button: "Allow access", state: "Access needed" },
        { name: "Local network", button: "Allow access", state: "Access needed" },
        { name: "Screen capture", button: "Allow access", state: "Access needed" },
      ],
    },
    { platform: "unknown", rows: [{ name: "Local network", button: null, state: "Ready" }] },
  ])("$platform", ({ platform, rows }) => {
    expect(rowsOf(platform)).toEqual(rows);
  });

  it("leaves out a required capability the snapshot does not list", () => {
    const snapshot = permissionDemoSnapshot("macos");
    snapshot.capabilities = snapshot.capabilities.filter((capability) => capability.id !== "screenCapture");
    expect(requiredCapabilities(snapshot).map((capability) => capability.id)).toEqual([
      "inputInjection",
      "inputCapture",
      "network",
    ]);
  });

  const capability = (status: Capability["status"]): Capability => ({
    id: "inputCapture",
    label: "Input capture",
    status,
    detail: "Allow access in the desktop permission dialog.",
  });
  it.each([
    { platform: "linux", status: "permission-needed", lines: ["Share this keyboard and mouse.", "Allow access in the desktop permission dialog."] },
    { platform: "linux", status: "ready", lines: ["Share this keyboard and mouse."] },
    {
      platform: "linux",
      status: "unavailable",
      lines: ["Share this keyboard and mouse.", "Allow access in the desktop permission dialog.", "Check system settings, then try again."],
    },
    { platform: "macos", status: "permission-needed", lines: ["Share this keyboard and mouse."] },
    { platform: "macos", status: "unavailable", lines: ["Share this keyboard and mouse.", "Check system settings, then try again."] },
  ] as const)("lines on $platform while $status", ({ platform, status, lines }) => {
    expect(permissionLines(platform, capability(status))).toEqual(lines);
  });

  it.each([
    ["checking", "Checking…"],
    ["unavailable", "Not verified"],
    ["permission-needed", "Access needed"],
  ] as const)("state %s reads %s", (status, text) => {
    expect(permissionState(capability(status))).toBe(text);
  });

  it.each([
    { ready: 0, total: 1, text: "0 of 1 required permission ready" },
    { ready: 1, total: 1, text: "1 of 1 required permission ready" },
    { ready: 2, total: 4, text: "2 of 4 required permissions ready" },
  ])("$text", ({ ready, total, text }) => {
    const items = Array.from({ length: total }, (_, index) => capability(index < ready ? "ready" : "permission-needed"));
    expect(progressLine(items)).toBe(text);
  });

  it("names the set-up button by the label off macOS", () => {
    const network = permissionDemoSnapshot("windows").capabilities.find((c) => c.id === "network")!;
    expect(setupName("windows", network)).toBe("Local network");
    expect(setupName("macos", network)).toBe("Local Network");
  });

  it.each([
    ["linux", "Approve access in the desktop dialogs. Select all displays you want to control or share."],
    ["windows", "Approve access in system settings, then return here."],
    ["macos", "Approve access in system settings, then return here."],
  ] as const)("the %s hint", (platform, hint) => {
    expect(lockedHint(platform)).toBe(hint);
  });

  it.each([
    { platform: "linux", own: null, last: "Linux input permission is required: grant it", shown: "Linux input permission is required: grant it" },
    { platform: "linux", own: "Check failed", last: "Linux input permission is required: x", shown: "Check failed" },
    { platform: "linux", own: null, last: "Input returned to this computer: timeout", shown: null },
    { platform: "linux", own: null, last: "linux screen permission is required: x", shown: null },
    { platform: "windows", own: null, last: "Linux input permission is required: x", shown: null },
  ] as const)("alert line on $platform for $last", ({ platform, own, last, shown }) => {
    const snapshot = snapshotWith((s) => {
      s.device.platform = platform;
      s.runtime.lastError = last;
    });
    expect(alertLine(snapshot, own)).toBe(shown);
  });
});
