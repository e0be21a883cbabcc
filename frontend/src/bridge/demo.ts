// The core's stand-in for the page opened outside the application. It answers snapshot loads
// from the sample data and lets the permission gate be walked through; every other command
// does nothing and resolves at once.

import type { AppSnapshot, Capability, CapabilityId, Platform } from "../types/records.ts";
import { demoSnapshot, demoSnapshotWithoutGroup } from "./demoData.ts";

export type DemoPermissionPlatform = Extract<Platform, "macos" | "windows" | "linux">;

const permissionDetails: Record<DemoPermissionPlatform, string> = {
  macos: "Enable Velmora in System Settings → Privacy & Security.",
  linux: "Allow access in the desktop permission dialog.",
  windows: "Allow Velmora through Windows Firewall for local-network connections.",
};

// What each platform has to grant before sharing can start in the demo.
const missingByPlatform: Record<DemoPermissionPlatform, readonly CapabilityId[]> = {
  macos: ["network", "inputCapture", "inputInjection", "screenCapture"],
  linux: ["network", "inputCapture", "inputInjection", "screenCapture"],
  windows: ["network"],
};

// The capabilities whose readiness makes the permissions complete.
const sharingCapabilities: readonly CapabilityId[] = ["inputCapture", "inputInjection", "network", "screenCapture"];

export function permissionsReadyFor(capabilities: readonly Capability[]): boolean {
  return sharingCapabilities.every((id) => capabilities.some((capability) => capability.id === id && capability.status === "ready"));
}

export function parsePermissionPlatform(value: string | null): DemoPermissionPlatform | null {
  return value === "macos" || value === "windows" || value === "linux" ? value : null;
}

export function permissionDemoSnapshot(platform: DemoPermissionPlatform): AppSnapshot {
  const base = demoSnapshot();
  const missing = missingByPlatform[platform];
  return {
    ...base,
    permissionsReady: false,
    device: { ...base.device, platform },
    capabilities: base.capabilities.map((capability) => ({
      ...capability,
      status: missing.includes(capability.id) ? "permission-needed" : capability.status,
      detail: permissionDetails[platform],
    })),
  };
}

export interface DemoBackend {
  loadSnapshot(): Promise<AppSnapshot>;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

// `search` is the page address's query (`location.search`).
export function createDemoBackend(search: string): DemoBackend {
  const query = new URLSearchParams(search);
  const withoutGroup = query.get("empty") === "1";
  const permissionPlatform = parsePermissionPlatform(query.get("permissions"));
  // Made once, then changed by granted capabilities for the rest of the page's life.
  let permissionDemo = permissionPlatform === null ? null : permissionDemoSnapshot(permissionPlatform);

  // Every load hands out its own copy, as a snapshot from the core would be.
  const current = (): AppSnapshot =>
    structuredClone(permissionDemo ?? (withoutGroup ? demoSnapshotWithoutGroup() : demoSnapshot()));

  const grant = (capabilityId: unknown): void => {
    if (permissionDemo === null) return;
    const capabilities = permissionDemo.capabilities.map((capability) =>
      capability.id === capabilityId ? { ...capability, status: "ready" as const } : capability,
    );
    permissionDemo = { ...permissionDemo, capabilities, permissionsReady: permissionsReadyFor(capabilities) };
  };

  return {
    loadSnapshot: () => Promise.resolve(current()),
    invoke(command, args) {
      if (command === "get_snapshot") return Promise.resolve(current());
      if (command === "request_capability") grant(args["capabilityId"]);
      return Promise.resolve(undefined);
    },
  };
}
