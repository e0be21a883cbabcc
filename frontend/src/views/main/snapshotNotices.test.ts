import { describe, expect, it } from "vitest";
import { demoSnapshot } from "../../bridge/demoData.ts";
import type { AppSnapshot } from "../../types/records.ts";
import { requestExpiryMs, snapshotNotices } from "./snapshotNotices.ts";

function changed(change: (snapshot: AppSnapshot) => void): AppSnapshot {
  const snapshot = demoSnapshot();
  change(snapshot);
  return snapshot;
}

describe("notices between two snapshots", () => {
  const before = changed((s) => {
    for (const member of s.group!.members) member.online = true;
  });
  const other = before.group!.members.find((member) => member.id !== before.device.id)!;
  const returned = "Input returned to this computer: Beta could not be reached (timed out)";

  it.each([
    { reason: "the first snapshot", previous: null, next: before, expected: [] },
    { reason: "nothing changed", previous: before, next: before, expected: [] },
    {
      reason: "input came back after a failure",
      previous: before,
      next: changed((s) => {
        for (const member of s.group!.members) member.online = true;
        s.runtime.lastError = returned;
      }),
      expected: [{ message: returned, type: "error" }],
    },
    {
      reason: "a join request of this computer went unanswered",
      previous: before,
      next: changed((s) => {
        for (const member of s.group!.members) member.online = true;
        s.runtime.lastError = "This request has expired";
      }),
      expected: [{ message: "This request has expired", type: "error" }],
    },
    {
      reason: "a member went offline",
      previous: before,
      next: changed((s) => {
        for (const member of s.group!.members) member.online = member.id !== other.id;
      }),
      expected: [{ message: `${other.name} went offline`, type: "error" }],
    },
    {
      reason: "another notice is not repeated here",
      previous: before,
      next: changed((s) => {
        for (const member of s.group!.members) member.online = true;
        s.runtime.lastError = "Local discovery advertisement failed: the mDNS daemon is not running";
      }),
      expected: [],
    },
    {
      reason: "a member that left says nothing",
      previous: before,
      next: changed((s) => {
        for (const member of s.group!.members) member.online = true;
        s.group!.members = s.group!.members.filter((member) => member.id !== other.id);
      }),
      expected: [],
    },
  ])("$reason", ({ previous, next, expected }) => {
    expect(snapshotNotices(previous, next)).toEqual(expected);
  });

  it("says the same notice once, not with every snapshot that still holds it", () => {
    const first = changed((s) => (s.runtime.lastError = returned));
    const second = changed((s) => (s.runtime.lastError = returned));
    expect(snapshotNotices(first, second)).toEqual([]);
  });
});

describe("request expiry", () => {
  it("reads the time stamp, or nothing", () => {
    expect(requestExpiryMs({ expiresAt: "2025-12-15T12:01:00Z" })).toBe(Date.UTC(2025, 11, 15, 12, 1, 0));
    expect(requestExpiryMs({ expiresAt: "soon" })).toBeNull();
  });
});
