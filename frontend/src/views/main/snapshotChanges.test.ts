import { describe, expect, it } from "vitest";
import { demoSnapshot } from "../../bridge/demoData.ts";
import type { AppSnapshot, GroupMember } from "../../types/records.ts";
import {
  groupDescription,
  isStillMember,
  nearbyGroupDetail,
  newInternetPolicy,
  onlineCount,
  requestChipText,
  sameOnScreen,
  withDeviceName,
  withGroupName,
  withoutMember,
  withSettingsPatch,
} from "./snapshotChanges.ts";

const own = "self";

describe("Internet policy after a patch", () => {
  const old = { fallbackEnabled: true, videoEnabled: true, updatedAtMs: 5_000, updatedBy: "other" };
  it.each([
    {
      reason: "no policy yet: both off, stamped now",
      old: null,
      patch: { internetFallbackEnabled: true },
      expected: { fallbackEnabled: true, videoEnabled: false, updatedAtMs: 9_000, updatedBy: own },
    },
    {
      reason: "turning the relay off turns video off",
      old,
      patch: { internetFallbackEnabled: false },
      expected: { fallbackEnabled: false, videoEnabled: false, updatedAtMs: 9_000, updatedBy: own },
    },
    {
      reason: "video cannot be on without the relay",
      old: { ...old, fallbackEnabled: false, videoEnabled: false },
      patch: { internetVideoEnabled: true },
      expected: { fallbackEnabled: false, videoEnabled: false, updatedAtMs: 9_000, updatedBy: own },
    },
    {
      reason: "a key left out keeps its value",
      old: { ...old, videoEnabled: false },
      patch: { internetVideoEnabled: true },
      expected: { fallbackEnabled: true, videoEnabled: true, updatedAtMs: 9_000, updatedBy: own },
    },
    {
      reason: "a policy stamped in the future still moves forward",
      old: { ...old, updatedAtMs: 20_000 },
      patch: { internetVideoEnabled: false },
      expected: { fallbackEnabled: true, videoEnabled: false, updatedAtMs: 20_001, updatedBy: own },
    },
  ])("$reason", ({ old, patch, expected }) => {
    expect(newInternetPolicy(old, patch, own, 9_000)).toEqual(expected);
  });
});

describe("local changes", () => {
  it("pausing sharing marks this computer's member paused, and only it", () => {
    const before = demoSnapshot();
    const after = withSettingsPatch(before, { sharingPaused: true });
    expect(after.settings.sharingPaused).toBe(true);
    expect(after.group!.members.map((member) => member.paused)).toEqual([true, false, false]);
    expect(before.group!.members[0]!.paused).toBe(false);
  });

  it("a patch without the pause leaves the members alone; without a group only the settings change", () => {
    const before = demoSnapshot();
    expect(withSettingsPatch(before, { runAtStartup: false }).group).toBe(before.group);
    const alone = { ...before, group: null };
    expect(withSettingsPatch(alone, { sharingPaused: true }).group).toBeNull();
  });

  it("naming the new group clears the request to name it only when there is a group", () => {
    const waiting = { ...demoSnapshot(), needsGroupName: true };
    expect(withGroupName(waiting, "Blue Shortcut", true)).toMatchObject({ needsGroupName: false, group: { name: "Blue Shortcut" } });
    expect(withGroupName({ ...waiting, group: null }, "Blue Shortcut", true).needsGroupName).toBe(true);
  });

  it("renaming this computer renames its member entry too", () => {
    const after = withDeviceName(demoSnapshot(), "Desk PC");
    expect(after.device.name).toBe("Desk PC");
    expect(after.group!.members[0]!.name).toBe("Desk PC");
    expect(after.group!.members[1]!.name).toBe("MacBook Air");
  });

  it("removing a member drops its node and records its key once", () => {
    const before = demoSnapshot();
    const member = before.group!.members[1]!;
    const after = withoutMember(before, member, 42);
    expect(after.group!.members.map((entry) => entry.id)).not.toContain(member.id);
    expect(after.group!.layout.map((node) => node.deviceId)).not.toContain(member.id);
    expect(after.group!.removed).toEqual([{ publicKey: member.publicKey, removedAtMs: 42 }]);
    const again = withoutMember({ ...before, group: { ...before.group!, removed: after.group!.removed } }, member, 99);
    expect(again.group!.removed).toEqual([{ publicKey: member.publicKey, removedAtMs: 42 }]);
  });
});

describe("derived values", () => {
  const snapshot = demoSnapshot();
  const set = (change: (s: AppSnapshot) => void) => {
    const copy = structuredClone(snapshot);
    change(copy);
    return copy;
  };

  it.each([
    { reason: "group members marked online", value: set((s) => (s.group!.members[2]!.online = false)), count: 2 },
    { reason: "without a group: every nearby computer", value: set((s) => (s.group = null)), count: 1 },
    { reason: "nobody online: no badge", value: set((s) => s.group!.members.forEach((m) => (m.online = false))), count: 0 },
  ])("online count, $reason", ({ value, count }) => {
    expect(onlineCount(value)).toBe(count);
  });

  const member = snapshot.group!.members[1]!;
  it.each<{ reason: string; chosen: Pick<GroupMember, "id" | "publicKey"> | null; value: AppSnapshot; open: boolean }>([
    { reason: "the chosen member is still there", chosen: member, value: snapshot, open: true },
    { reason: "nobody chosen", chosen: null, value: snapshot, open: false },
    { reason: "removed meanwhile", chosen: member, value: withoutMember(snapshot, member, 1), open: false },
    { reason: "same id, another key", chosen: { ...member, publicKey: "other" }, value: snapshot, open: false },
    { reason: "the group is gone", chosen: member, value: set((s) => (s.group = null)), open: false },
  ])("removal dialog open: $reason", ({ chosen, value, open }) => {
    expect(isStillMember(value, chosen)).toBe(open);
  });

  it.each([
    [0, null],
    [1, "Connection request"],
    [3, "3 requests"],
  ])("%i pending requests: chip %j", (count, text) => {
    expect(requestChipText(count)).toBe(text);
  });

  it.each([
    { online: [true, true, false], paused: [false, false, false], text: "2 of 3 computers online" },
    { online: [true, true, true], paused: [true, false, false], text: "2 sharing · 1 paused" },
    { online: [true, false, true], paused: [false, true, false], text: "2 of 3 computers online" },
  ])("group description $text", ({ online, paused, text }) => {
    const group = set((s) =>
      s.group!.members.forEach((m, index) => {
        m.online = online[index]!;
        m.paused = paused[index]!;
      }),
    ).group!;
    expect(groupDescription(group)).toBe(text);
  });

  it.each([
    { total: 2, names: ["A", "B"], text: "2 online · A, B" },
    { total: 3, names: ["A", "B", "C"], text: "2 online · A, B +1" },
    { total: 1, names: ["A"], text: "2 online · A" },
  ])("nearby group line $text", ({ total, names, text }) => {
    expect(nearbyGroupDetail({ onlineMembers: 2, totalMembers: total, memberNames: names })).toBe(text);
  });
});

describe("snapshots that show the same", () => {
  const base = () => {
    const snapshot = demoSnapshot();
    snapshot.nearbyDevices = [
      {
        id: "peer",
        name: "Bench B",
        platform: "linux",
        online: true,
        lastSeenMs: 1_000,
        latencyMs: 2,
        groupId: null,
        groupName: null,
        publicKey: "key",
        addresses: ["10.0.0.2"],
      },
    ];
    return snapshot;
  };
  it.each<{ reason: string; change: (snapshot: AppSnapshot) => void; same: boolean }>([
    { reason: "nothing changed", change: () => {}, same: true },
    { reason: "a computer was heard again", change: (s) => (s.nearbyDevices[0]!.lastSeenMs = 5_000), same: true },
    { reason: "a member was heard again", change: (s) => (s.group!.members[1]!.lastSeenMs = (s.group!.members[1]!.lastSeenMs ?? 0) + 4_000), same: true },
    { reason: "its latency moved", change: (s) => (s.nearbyDevices[0]!.latencyMs = 3), same: false },
    { reason: "its latency went", change: (s) => (s.nearbyDevices[0]!.latencyMs = null), same: false },
    { reason: "a computer went", change: (s) => (s.nearbyDevices = []), same: false },
    { reason: "an address was added", change: (s) => s.nearbyDevices[0]!.addresses.push("10.0.0.3"), same: false },
    { reason: "the group went", change: (s) => (s.group = null), same: false },
    { reason: "a setting changed", change: (s) => (s.settings.sharingPaused = !s.settings.sharingPaused), same: false },
    { reason: "an error came", change: (s) => (s.runtime.lastError = "This request has expired"), same: false },
    { reason: "a key was left out", change: (s) => delete (s.runtime as Partial<AppSnapshot["runtime"]>).lastError, same: false },
  ])("$reason: same on screen $same", ({ change, same }) => {
    const next = base();
    change(next);
    expect(sameOnScreen(base(), next)).toBe(same);
    expect(sameOnScreen(next, base())).toBe(same);
  });
});
