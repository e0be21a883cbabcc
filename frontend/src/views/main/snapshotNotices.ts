// What a person should be told when a new snapshot replaces the shown one: input that came back
// to this computer after a failure, a join request of this computer that nobody answered, and a
// member of the group that went offline. The core says
// these only in its snapshot; without a notice the window would keep looking as before.

import type { AppSnapshot } from "../../types/records.ts";

export interface SnapshotNotice {
  message: string;
  type: "error" | "success";
}

const inputReturnedPrefix = "Input returned to this computer: ";
// The core's notice when a join request this computer sent was never answered.
const requestExpiredText = "This request has expired";

function isToastedError(error: string): boolean {
  return error.startsWith(inputReturnedPrefix) || error === requestExpiredText;
}

export function snapshotNotices(previous: AppSnapshot | null, next: AppSnapshot): SnapshotNotice[] {
  if (previous === null) return [];
  const notices: SnapshotNotice[] = [];
  // Only a member of the same group that was online and is now offline; one that left the
  // group, or a group that changed, says nothing here.
  if (previous.group && next.group && previous.group.id === next.group.id) {
    for (const member of next.group.members) {
      if (member.id === next.device.id || member.online) continue;
      const before = previous.group.members.find((entry) => entry.id === member.id);
      if (before?.online) notices.push({ message: `${member.name} went offline`, type: "error" });
    }
  }
  // Last: it says why, and the caller shows the last one.
  const error = next.runtime.lastError ?? null;
  if (error !== null && error !== (previous.runtime.lastError ?? null) && isToastedError(error)) {
    notices.push({ message: error, type: "error" });
  }
  return notices;
}

// The time (ms since the epoch) the request expires, or null when the text cannot be read.
export function requestExpiryMs(request: { expiresAt: string }): number | null {
  const at = Date.parse(request.expiresAt);
  return Number.isFinite(at) ? at : null;
}
