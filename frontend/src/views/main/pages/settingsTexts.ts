// The settings page's texts that depend on the relay and the group.

import { frontendConfig } from "../../../config.ts";
import type { AppSnapshot, ConnectionPath, GroupMember, RelayStatus } from "../../../types/records.ts";
import { platformLabel } from "../../../components/platformLabel.ts";

// The host of the relay in use; null when none is configured (the core sends an empty
// address then, never its placeholder default).
export function relayHost(relayUrl: string): string | null {
  if (relayUrl.trim() === "") return null;
  try {
    const host = new URL(relayUrl).hostname;
    if (host !== "") return host;
  } catch {
    // An address that cannot be parsed names the built-in relay.
  }
  return frontendConfig.defaultRelayHost;
}

export function relaySentence(text: string): string {
  const trimmed = text.trim();
  return /[.!?]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

export function relayMark(status: RelayStatus): string {
  switch (status) {
    case "connected":
      return "Ready";
    case "connecting":
      return "Connecting";
    case "error":
      return "Unavailable";
    default:
      return "Off";
  }
}

const noGroupText = "Join a group on your local network first.";
export const noRelayText = "No Internet relay is configured";
const nearOnly = "only when the local network cannot reach another computer.";

// Which relay this computer would use, shown whether or not it is in a group.
export function relayInUseLine(relayUrl: string): string {
  const host = relayHost(relayUrl);
  return host === null ? noRelayText : `Internet relay: ${host}`;
}

export interface InternetTexts {
  fallbackOn: boolean;
  videoOn: boolean;
  fallbackDetail: string;
  videoDetail: string;
}

export function internetTexts(snapshot: AppSnapshot): InternetTexts {
  const group = snapshot.group;
  if (!group) return { fallbackOn: false, videoOn: false, fallbackDetail: noGroupText, videoDetail: noGroupText };
  const fallbackOn = group.internet?.fallbackEnabled ?? false;
  const videoOn = fallbackOn && (group.internet?.videoEnabled ?? false);
  const host = relayHost(snapshot.settings.relayUrl);
  const scope = `Applies to every computer in ${group.name}.`;
  const { relayStatus, relayError } = snapshot.runtime;
  const later = "Computers away from this network pick up the change the next time they share a network with a member.";
  let fallbackDetail: string;
  if (host === null) {
    fallbackDetail = fallbackOn ? `${noRelayText}. ${scope}` : `${noRelayText}. ${scope} ${later}`;
  } else if (!fallbackOn) {
    fallbackDetail = `Use ${host} ${nearOnly} ${scope} ${later}`;
  } else if (relayStatus === "connected") {
    fallbackDetail = `Ready when the local network cannot reach another computer. LAN is always preferred. ${scope}`;
  } else if (relayStatus === "connecting") {
    fallbackDetail = `Establishing a secure connection to ${host}. ${scope}`;
  } else if (relayStatus === "error") {
    fallbackDetail = `${relaySentence(relayError ?? `Could not reach ${host}. Local network sharing still works.`)} ${scope}`;
  } else {
    fallbackDetail = `Uses ${host} ${nearOnly} ${scope}`;
  }
  const videoDetail = fallbackOn
    ? `Send and receive encrypted preview video over the relay. ${scope}`
    : `Turn on Internet fallback to send encrypted preview video over the relay. ${scope}`;
  return { fallbackOn, videoOn, fallbackDetail, videoDetail };
}

export function memberState(member: Pick<GroupMember, "online" | "paused">, path: ConnectionPath | null | undefined): string {
  if (!member.online) return "Offline";
  if (member.paused) return "Paused";
  if (path === "relay") return "Encrypted relay";
  if (path === "lan") return "LAN";
  return "Online";
}

export function memberLine(member: Pick<GroupMember, "online" | "paused" | "platform">, path: ConnectionPath | null | undefined): string {
  return `${platformLabel(member.platform)} · ${memberState(member, path)}`;
}

// The capability the settings notice asks for: input first, the screen only while the
// remote view is on.
export function missingSharingCapability(snapshot: AppSnapshot) {
  return (
    snapshot.capabilities.find(
      (capability) =>
        capability.status !== "ready" &&
        (capability.id === "inputCapture" ||
          capability.id === "inputInjection" ||
          (capability.id === "screenCapture" && snapshot.settings.remoteViewEnabled)),
    ) ?? null
  );
}
