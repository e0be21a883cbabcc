import { describe, expect, it } from "vitest";
import { appSnapshotSchema, groupStateSchema, remoteCursorEventSchema, videoLeaseSchema } from "./records.ts";
import { problemsOf } from "./schema.ts";
import { demoSnapshot } from "../bridge/demoData.ts";

const lease = {
  id: "lease",
  viewerDeviceId: "viewer",
  targetDeviceId: "target",
  targetName: "Target",
  active: true,
  fullscreen: false,
  fps: 14.5,
  latencyMs: 31,
};

describe("record checks", () => {
  it.each([
    ["a complete lease", lease, []],
    ["null for an optional value", { ...lease, fps: null, latencyMs: null }, []],
    ["a missing optional key, the same as null", (({ latencyMs: _, ...rest }) => rest)(lease), []],
    ["a missing required key", (({ targetName: _, ...rest }) => rest)(lease), ["$.targetName: missing (VideoLease)"]],
    ["null for a required value", { ...lease, active: null }, ["$.active: expected a boolean, found null"]],
    ["a key the record does not have", { ...lease, frameRate: 3 }, ["$.frameRate: not a key of VideoLease"]],
    ["a fraction where an integer belongs", { ...lease, latencyMs: 1.5 }, ["$.latencyMs: expected an unsigned integer, found 1.5"]],
    ["a negative integer where an unsigned one belongs", { ...lease, latencyMs: -1 }, ["$.latencyMs: expected an unsigned integer, found -1"]],
    ["not an object at all", [lease], ["$: expected VideoLease, found array"]],
  ] as const)("%s", (_reason, value, expected) => {
    expect(problemsOf(videoLeaseSchema, value)).toEqual(expected);
  });

  it("names the path of a problem deep inside a snapshot", () => {
    const snapshot = demoSnapshot();
    const broken = {
      ...snapshot,
      capabilities: [{ ...snapshot.capabilities[0], status: "granted" }],
      runtime: { ...snapshot.runtime, peerConnectionPaths: { abc: "wifi" } },
    };
    expect(problemsOf(appSnapshotSchema, broken)).toEqual([
      '$.capabilities[0].status: expected one of "ready", "permission-needed", "unavailable", "checking", found "granted"',
      '$.runtime.peerConnectionPaths.abc: expected one of "lan", "direct-internet", "relay", "offline", found "wifi"',
    ]);
  });

  it("accepts a group without policy and removals, whose keys the core leaves out", () => {
    const group = demoSnapshot().group!;
    expect(problemsOf(groupStateSchema, { ...group, internet: undefined, removed: undefined })).toEqual([]);
    expect(problemsOf(groupStateSchema, { ...group, removed: null })).toEqual([]);
  });

  it.each([
    ["2025-12-15T12:00:00Z", true],
    ["2025-12-15T12:00:00.123Z", true],
    ["2025-12-15T12:00:00.123456789Z", true],
    ["2025-12-15T12:00:00.12Z", false], // only 0, 3, 6 or 9 fractional digits are written
    ["2025-12-15T12:00:00+01:00", false], // never an offset
  ])("date-time %s fits: %s", (receivedAt, fits) => {
    const request = { ...demoJoinRequestShape, receivedAt };
    const problems = problemsOf(appSnapshotSchema, { ...demoSnapshot(), pendingRequests: [request] });
    expect(problems.length === 0).toBe(fits);
  });

  it("refuses a cursor position that is not a finite number", () => {
    expect(problemsOf(remoteCursorEventSchema, { leaseId: "l", x: null, y: 0.5, visible: true })).toEqual([
      "$.x: expected a number, found null",
    ]);
  });
});

const demoJoinRequestShape = {
  id: "request",
  fromDevice: { id: "d", name: "Guest", platform: "macos", publicKey: "k" },
  requestedGroupId: null,
  requestedGroupName: null,
  receivedAt: "2025-12-15T12:00:00Z",
  expiresAt: "2025-12-15T12:01:00Z",
};
