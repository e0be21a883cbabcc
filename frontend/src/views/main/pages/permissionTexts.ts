// The permission page's names, texts and buttons per platform and capability.

import type { AppSnapshot, Capability, CapabilityId, Platform } from "../../../types/records.ts";

const macNames: Partial<Record<CapabilityId, string>> = {
  inputInjection: "Accessibility",
  inputCapture: "Input Monitoring",
  network: "Local Network",
  screenCapture: "Screen Recording",
};

const purposes: Partial<Record<CapabilityId, string>> = {
  inputInjection: "Control this computer remotely.",
  inputCapture: "Share this keyboard and mouse.",
  network: "Connect to nearby computers.",
  screenCapture: "Share this screen when video is enabled.",
};

export function permissionName(platform: Platform, capability: Capability): string {
  if (platform === "macos") return macNames[capability.id] ?? capability.label;
  if (platform === "windows" && capability.id === "network") return "Windows Firewall";
  return capability.label;
}

// The name of the primary "Set up" button: the macOS name on macOS, else the label.
export function setupName(platform: Platform, capability: Capability): string {
  return platform === "macos" ? (macNames[capability.id] ?? capability.label) : capability.label;
}

export function permissionLines(platform: Platform, capability: Capability): string[] {
  const lines = [purposes[capability.id] ?? ""].filter(Boolean);
  if (platform === "linux" && capability.status !== "ready" && capability.detail) lines.push(capability.detail);
  if (capability.status === "unavailable") lines.push("Check system settings, then try again.");
  return lines;
}

export function permissionState(capability: Capability): string {
  switch (capability.status) {
    case "ready":
      return "Ready";
    case "checking":
      return "Checking…";
    case "unavailable":
      return "Not verified";
    default:
      return "Access needed";
  }
}

export function permissionButton(platform: Platform, capability: Capability): string {
  if (platform === "linux") return "Allow access";
  if (platform === "windows" && capability.id === "network") return "Allow local network";
  return "Open settings";
}

export function progressLine(items: readonly Capability[]): string {
  const ready = items.filter((item) => item.status === "ready").length;
  return `${ready} of ${items.length} required permission${items.length === 1 ? "" : "s"} ready`;
}

export function platformName(platform: Platform): string {
  return platform === "macos" ? "macOS" : platform === "linux" ? "Linux" : "Windows";
}

export function lockedHint(platform: Platform): string {
  return platform === "linux"
    ? "Approve access in the desktop dialogs. Select all displays you want to control or share."
    : "Approve access in system settings, then return here.";
}

// The page's own error, else on Linux a missing desktop permission the core reported.
export function alertLine(snapshot: AppSnapshot, ownError: string | null): string | null {
  if (ownError) return ownError;
  const last = snapshot.runtime.lastError;
  if (snapshot.device.platform === "linux" && last && last.startsWith("Linux ") && last.includes("permission is required:")) {
    return last;
  }
  return null;
}
