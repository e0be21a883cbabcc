import { describe, expect, it } from "vitest";
import { appSnapshotSchema, clipboardPulseEventSchema, joinRequestSchema, type AppSnapshot } from "../types/records.ts";
import { problemsOf } from "../types/schema.ts";
import { createDemoBackend } from "./demo.ts";
import { demoClipboardPulse, demoJoinRequest } from "./demoData.ts";

const statuses = (snapshot: AppSnapshot) =>
  Object.fromEntries(snapshot.capabilities.map((capability) => [capability.id, capability.status]));

describe("demo mode", () => {
  it("shows a Windows computer in a three-member group with one nearby computer and group", async () => {
    const snapshot = await createDemoBackend("").loadSnapshot();
    expect(snapshot.device.platform).toBe("windows");
    expect(snapshot.group?.members).toHaveLength(3);
    expect(snapshot.group?.layout).toHaveLength(3);
    expect(snapshot.nearbyDevices).toHaveLength(1);
    expect(snapshot.nearbyGroups).toHaveLength(1);
    expect(snapshot.capabilities.every((capability) => capability.status === "ready")).toBe(true);
    expect(snapshot.runtime.relayStatus).toBe("disabled");
    expect(snapshot.permissionsReady).toBe(true);
  });

  it("without a group shows the sample's members as nearby computers of the sample group", async () => {
    const sample = await createDemoBackend("").loadSnapshot();
    const snapshot = await createDemoBackend("?empty=1").loadSnapshot();
    expect(snapshot.group ?? null).toBeNull();
    expect(snapshot.nearbyDevices).toHaveLength(3);
    const memberIds = sample.group!.members.map((member) => member.id);
    expect(snapshot.nearbyDevices.filter((device) => memberIds.includes(device.id))).toHaveLength(2);
    expect(snapshot.nearbyGroups.map((group) => group.name)).toEqual([sample.group!.name, sample.nearbyGroups[0]!.name]);
    expect(snapshot.runtime.peerConnectionPaths).toEqual({});
  });

  it.each([
    { search: "", group: true, ready: true, reason: "no parameters: the demo snapshot" },
    { search: "?empty=0", group: true, ready: true, reason: "only empty=1 removes the group" },
    { search: "?permissions=bogus", group: true, ready: true, reason: "an unknown platform is ignored" },
    { search: "?permissions=Windows", group: true, ready: true, reason: "platform names are exact" },
    { search: "?empty=1", group: false, ready: true, reason: "the variant without group" },
    { search: "?empty=1&permissions=linux", group: true, ready: false, reason: "the permission demo comes first" },
  ])("$reason", async ({ search, group, ready }) => {
    const snapshot = await createDemoBackend(search).loadSnapshot();
    expect(Boolean(snapshot.group)).toBe(group);
    expect(snapshot.permissionsReady).toBe(ready);
  });

  it.each([
    {
      platform: "windows",
      missing: ["network"],
      detail: "Allow Velmora through Windows Firewall for local-network connections.",
    },
    {
      platform: "macos",
      missing: ["network", "inputCapture", "inputInjection", "screenCapture"],
      detail: "Enable Velmora in System Settings → Privacy & Security.",
    },
    {
      platform: "linux",
      missing: ["network", "inputCapture", "inputInjection", "screenCapture"],
      detail: "Allow access in the desktop permission dialog.",
    },
  ])("the $platform permission demo asks for $missing", async ({ platform, missing, detail }) => {
    const snapshot = await createDemoBackend(`?permissions=${platform}`).loadSnapshot();
    expect(snapshot.device.platform).toBe(platform);
    expect(snapshot.permissionsReady).toBe(false);
    const needed = snapshot.capabilities.filter((c) => c.status === "permission-needed").map((c) => c.id);
    expect(needed.sort()).toEqual([...missing].sort());
    expect(snapshot.capabilities.every((capability) => capability.detail === detail)).toBe(true);
  });

  it("opens the Windows gate once the network is granted", async () => {
    const demo = createDemoBackend("?permissions=windows");
    await demo.invoke("request_capability", { capabilityId: "network" });
    const snapshot = await demo.loadSnapshot();
    expect(statuses(snapshot)["network"]).toBe("ready");
    expect(snapshot.permissionsReady).toBe(true);
  });

  it("keeps the macOS gate closed until all four sharing capabilities are granted", async () => {
    const demo = createDemoBackend("?permissions=macos");
    for (const id of ["network", "inputCapture", "inputInjection"]) {
      await demo.invoke("request_capability", { capabilityId: id });
      expect((await demo.loadSnapshot()).permissionsReady).toBe(false);
    }
    await demo.invoke("request_capability", { capabilityId: "notifications" });
    expect((await demo.loadSnapshot()).permissionsReady).toBe(false);
    await demo.invoke("request_capability", { capabilityId: "screenCapture" });
    expect((await demo.loadSnapshot()).permissionsReady).toBe(true);
  });

  it("grants nothing without a permission demo", async () => {
    const demo = createDemoBackend("?empty=1");
    const before = await demo.loadSnapshot();
    await demo.invoke("request_capability", { capabilityId: "network" });
    expect(await demo.loadSnapshot()).toEqual(before);
  });

  it("answers every other command with nothing and changes nothing", async () => {
    const demo = createDemoBackend("?permissions=linux");
    const before = await demo.loadSnapshot();
    for (const command of ["rename_device", "update_settings", "disconnect_group", "recheck_permissions", "edge_pulse_ready"]) {
      await expect(demo.invoke(command, { name: "x", patch: { sharingPaused: true } })).resolves.toBeUndefined();
    }
    expect(await demo.loadSnapshot()).toEqual(before);
    expect(await demo.invoke("get_snapshot", {})).toEqual(before);
  });

  it("hands out a fresh copy with every load", async () => {
    const demo = createDemoBackend("?permissions=windows");
    const first = await demo.loadSnapshot();
    first.capabilities[0]!.status = "ready";
    first.device.name = "changed";
    const second = await demo.loadSnapshot();
    expect(second.device.name).not.toBe("changed");
    expect(second.permissionsReady).toBe(false);
  });

  it.each(["", "?empty=1", "?permissions=macos", "?permissions=windows", "?permissions=linux"])(
    "the sample data for %j has the core's shape",
    async (search) => {
      expect(problemsOf(appSnapshotSchema, await createDemoBackend(search).loadSnapshot())).toEqual([]);
    },
  );

  it("the sample request and pulse have the core's shape", () => {
    const request = demoJoinRequest(Date.UTC(2025, 11, 15, 12), 60_000);
    expect(problemsOf(joinRequestSchema, request)).toEqual([]);
    expect(Date.parse(request.expiresAt) - Date.parse(request.receivedAt)).toBe(60_000);
    expect(problemsOf(clipboardPulseEventSchema, demoClipboardPulse())).toEqual([]);
  });
});
