// The main view's local changes to its copy of the snapshot: what an action shows at once (or
// after the core confirmed it), and the derived values the frame reads. Each returns a new
// snapshot and leaves its input untouched, so the earlier one can be put back.

import type { GroupSettingsPatch, SettingsPatch } from "../../types/commands.ts";
import type { AppSnapshot, GroupInternetPolicy, GroupMember, GroupState, LayoutNode } from "../../types/records.ts";

function withGroup(snapshot: AppSnapshot, change: (group: GroupState) => GroupState): AppSnapshot {
  return snapshot.group ? { ...snapshot, group: change(snapshot.group) } : snapshot;
}

export function withSettingsPatch(snapshot: AppSnapshot, patch: SettingsPatch): AppSnapshot {
  const changed = { ...snapshot, settings: { ...snapshot.settings, ...patch } };
  const paused = patch.sharingPaused;
  if (paused === undefined) return changed;
  return withGroup(changed, (group) => ({
    ...group,
    members: group.members.map((member) => (member.id === snapshot.device.id ? { ...member, paused } : member)),
  }));
}

// The policy the core will hold after the patch: video over the relay needs the relay, and the
// time stamp always moves forward, even past a clock that ran ahead on another computer.
export function newInternetPolicy(
  old: GroupInternetPolicy | null | undefined,
  patch: GroupSettingsPatch,
  ownId: string,
  nowMs: number,
): GroupInternetPolicy {
  const base = old ?? { fallbackEnabled: false, videoEnabled: false, updatedAtMs: 0, updatedBy: ownId };
  const fallbackEnabled = patch.internetFallbackEnabled ?? base.fallbackEnabled;
  return {
    fallbackEnabled,
    videoEnabled: fallbackEnabled && (patch.internetVideoEnabled ?? base.videoEnabled),
    updatedAtMs: Math.max(nowMs, base.updatedAtMs + 1),
    updatedBy: ownId,
  };
}

export function withGroupSettings(snapshot: AppSnapshot, patch: GroupSettingsPatch, nowMs: number): AppSnapshot {
  return withGroup(snapshot, (group) => ({
    ...group,
    internet: newInternetPolicy(group.internet, patch, snapshot.device.id, nowMs),
  }));
}

export function withLayout(snapshot: AppSnapshot, layout: LayoutNode[]): AppSnapshot {
  return withGroup(snapshot, (group) => ({ ...group, layout }));
}

export function withGroupName(snapshot: AppSnapshot, name: string, named: boolean): AppSnapshot {
  const renamed = withGroup(snapshot, (group) => ({ ...group, name }));
  return named && snapshot.group ? { ...renamed, needsGroupName: false } : renamed;
}

export function withDeviceName(snapshot: AppSnapshot, name: string): AppSnapshot {
  const renamed = { ...snapshot, device: { ...snapshot.device, name } };
  return withGroup(renamed, (group) => ({
    ...group,
    members: group.members.map((member) => (member.id === snapshot.device.id ? { ...member, name } : member)),
  }));
}

export function withoutGroup(snapshot: AppSnapshot): AppSnapshot {
  return { ...snapshot, group: null, needsGroupName: false };
}

export function withoutMember(snapshot: AppSnapshot, member: Pick<GroupMember, "id" | "publicKey">, nowMs: number): AppSnapshot {
  return withGroup(snapshot, (group) => {
    const removed = group.removed ?? [];
    return {
      ...group,
      members: group.members.filter((entry) => entry.id !== member.id),
      layout: group.layout.filter((node) => node.deviceId !== member.id),
      removed: removed.some((entry) => entry.publicKey === member.publicKey)
        ? removed
        : [...removed, { publicKey: member.publicKey, removedAtMs: nowMs }],
    };
  });
}

// The badge of "home": online members with a group, else the computers seen nearby.
export function onlineCount(snapshot: AppSnapshot): number {
  return snapshot.group ? snapshot.group.members.filter((member) => member.online).length : snapshot.nearbyDevices.length;
}

// The removal dialog stays open only while the chosen member is still that same member.
export function isStillMember(snapshot: AppSnapshot, member: Pick<GroupMember, "id" | "publicKey"> | null): boolean {
  return (
    member !== null &&
    (snapshot.group?.members.some((entry) => entry.id === member.id && entry.publicKey === member.publicKey) ?? false)
  );
}

export function requestChipText(count: number): string | null {
  if (count <= 0) return null;
  return count === 1 ? "Connection request" : `${count} requests`;
}

export function groupDescription(group: GroupState): string {
  const online = group.members.filter((member) => member.online);
  const paused = online.filter((member) => member.paused).length;
  return paused > 0
    ? `${online.length - paused} sharing · ${paused} paused`
    : `${online.length} of ${group.members.length} computers online`;
}

export function nearbyGroupDetail(group: { onlineMembers: number; totalMembers: number; memberNames: string[] }): string {
  const more = group.totalMembers > 2 ? ` +${group.totalMembers - 2}` : "";
  return `${group.onlineMembers} online · ${group.memberNames.slice(0, 2).join(", ")}${more}`;
}

// Keys whose values no view shows: when a computer was last heard from changes with every
// sighting, and a snapshot that differs from the shown one only there changes nothing on screen.
const keysNotShown = new Set(["lastSeenMs"]);

function sameShownValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((value, index) => sameShownValue(value, other[index]));
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const shownKeys = (record: Record<string, unknown>) => Object.keys(record).filter((key) => !keysNotShown.has(key));
  const keys = shownKeys(left);
  if (keys.length !== shownKeys(right).length) return false;
  return keys.every((key) => Object.hasOwn(right, key) && sameShownValue(left[key], right[key]));
}

// Whether the two snapshots show the same: equal in everything but the values no view shows.
export function sameOnScreen(a: AppSnapshot, b: AppSnapshot): boolean {
  return sameShownValue(a, b);
}
