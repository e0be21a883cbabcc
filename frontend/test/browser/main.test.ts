// The main window's actions against a mocked core: the command and arguments each one sends,
// the change it shows at once and how that change comes back when the core refuses, the
// dialogs, and the layout editor driven by real mouse events.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSnapshot } from "../../src/bridge/demoData.ts";
import { keyMovedLayout } from "../../src/views/main/layout/layout.ts";
import type { AppSnapshot, LayoutNode } from "../../src/types/records.ts";
import {
  browserSession,
  commandsSent,
  emitEvent,
  openPage,
  sentArguments,
  setResult,
  settleHeld,
  type MockBridgeConfig,
  type MockResult,
} from "./harness.ts";

const session = browserSession({ width: 760, height: 520 });

const [self, mac, linux] = demoSnapshot().group!.members;

function sample(change: (snapshot: AppSnapshot) => void = () => {}): AppSnapshot {
  const snapshot = demoSnapshot();
  snapshot.group!.name = "Core group";
  change(snapshot);
  return snapshot;
}

// Received now and open for a minute, as the core hands it out; `expiresInMs` shortens that.
const request = (id: string, name: string, expiresInMs = 60_000) => ({
  id,
  fromDevice: { id: `device-${id}`, name, platform: "linux" as const, publicKey: `key-${id}` },
  requestedGroupId: null,
  requestedGroupName: null,
  receivedAt: new Date().toISOString(),
  expiresAt: new Date(Date.now() + expiresInMs).toISOString(),
});

async function openMain(snapshot: AppSnapshot, results: Record<string, MockResult> = {}): Promise<Page> {
  const ok = { value: null };
  const bridge: MockBridgeConfig = {
    label: "main",
    results: {
      get_snapshot: { value: snapshot },
      recheck_permissions: ok,
      request_capability: ok,
      request_join: ok,
      respond_to_join: ok,
      rename_group: ok,
      rename_device: ok,
      disconnect_group: ok,
      update_layout: ok,
      update_settings: ok,
      update_group_settings: ok,
      remove_group_member: ok,
      ...results,
    },
  };
  const opened = await openPage(session.context, `${session.server.origin}/index.html`, bridge);
  session.problems = opened.problems;
  await opened.page.locator(".main-app, .permission-page--locked").first().waitFor();
  return opened.page;
}

const toast = (page: Page, text: string) => page.locator(".toast").filter({ hasText: text }).waitFor();
const switchState = (page: Page, name: string) => page.getByRole("switch", { name }).getAttribute("aria-checked");
const openSettings = (page: Page) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Settings" }).click();

const bothInternet = (s: AppSnapshot) => {
  s.group!.internet = { fallbackEnabled: true, videoEnabled: true, updatedAtMs: 10, updatedBy: mac!.id };
};

interface OptimisticCase {
  reason: string;
  snapshot?: (snapshot: AppSnapshot) => void;
  act(page: Page): Promise<void>;
  command: string;
  args: Record<string, unknown>;
  // What the page shows of the change, read before, while the command runs, and after.
  probe(page: Page): Promise<string>;
  before: string;
  during: string;
}

const optimisticCases: OptimisticCase[] = [
  {
    reason: "pausing sharing marks this computer paused in the top bar and the layout",
    act: async (page) => {
      await openSettings(page);
      await page.getByRole("switch", { name: "Pause input sharing" }).click();
    },
    command: "update_settings",
    args: { patch: { sharingPaused: true } },
    probe: async (page) =>
      [
        await switchState(page, "Pause input sharing"),
        await page.locator(".top-bar__device-state").textContent(),
      ].join(" "),
    before: "false Windows",
    during: "true Paused",
  },
  {
    reason: "turning the relay off turns preview over the Internet off at once",
    snapshot: bothInternet,
    act: async (page) => {
      await openSettings(page);
      await page.getByRole("switch", { name: "Use Internet fallback" }).click();
    },
    command: "update_group_settings",
    args: { patch: { internetFallbackEnabled: false, internetVideoEnabled: false } },
    probe: async (page) =>
      `${await switchState(page, "Use Internet fallback")} ${await switchState(page, "Allow preview over the Internet")}`,
    before: "true true",
    during: "false false",
  },
  {
    reason: "turning the relay on sends only that key",
    act: async (page) => {
      await openSettings(page);
      await page.getByRole("switch", { name: "Use Internet fallback" }).click();
    },
    command: "update_group_settings",
    args: { patch: { internetFallbackEnabled: true } },
    probe: async (page) =>
      `${await switchState(page, "Use Internet fallback")} ${await page.getByRole("switch", { name: "Allow preview over the Internet" }).isDisabled()}`,
    before: "false true",
    during: "true false",
  },
  {
    reason: "the remote preview switch sets both of its settings",
    act: async (page) => {
      await openSettings(page);
      await page.getByRole("switch", { name: "Full-screen remote preview" }).click();
    },
    command: "update_settings",
    args: { patch: { remoteViewEnabled: true, autoFullscreenRemoteView: true } },
    probe: async (page) =>
      `${await switchState(page, "Full-screen remote preview")} ${await page.getByRole("radio", { name: "Sharp" }).isDisabled()}`,
    before: "false true",
    during: "true false",
  },
  {
    reason: "the preview quality keeps its choice",
    snapshot: (s) => (s.settings.remoteViewEnabled = true),
    act: async (page) => {
      await openSettings(page);
      await page.getByRole("radio", { name: "Sharp" }).click();
    },
    command: "update_settings",
    args: { patch: { videoQuality: "sharp" } },
    probe: async (page) => (await page.getByRole("radio", { checked: true }).textContent()) ?? "",
    before: "Balanced",
    during: "Sharp",
  },
  {
    reason: "run at startup",
    act: async (page) => {
      await openSettings(page);
      await page.getByRole("switch", { name: "Run at startup" }).click();
    },
    command: "update_settings",
    args: { patch: { runAtStartup: false } },
    probe: async (page) => (await switchState(page, "Run at startup")) ?? "",
    before: "true",
    during: "false",
  },
  {
    reason: "Reset arranges the members around the centre",
    snapshot: (s) => {
      s.group!.layout = s.group!.layout.map((node, index) => ({ ...node, x: index, y: 0 }));
    },
    act: (page) => page.getByRole("button", { name: "Reset" }).click(),
    command: "update_layout",
    args: {
      layout: [self, mac, linux].map((member, index) => ({
        deviceId: member!.id,
        x: [2, 3, 1][index],
        y: 2,
        width: 1,
        height: 1,
        displays: demoSnapshot().group!.layout[0]!.displays,
      })),
    },
    probe: (page) => nodePlaces(page).then((places) => places.join(" ")),
    before: "0,0 1,0 2,0",
    during: "2,2 3,2 1,2",
  },
];

async function nodePlaces(page: Page): Promise<string[]> {
  return page.locator(".layout-node").evaluateAll((nodes) =>
    nodes.map((node) => {
      const element = node as HTMLElement;
      return `${Math.round(parseFloat(element.style.left) / 20)},${Math.round(parseFloat(element.style.top) / 20)}`;
    }),
  );
}

describe("changes shown at once", () => {
  it.each(optimisticCases)("$reason: sent, shown, and undone when refused", async (row) => {
    const page = await openMain(sample(row.snapshot), { [row.command]: { hold: true } });
    if (row.command !== "update_layout") await openSettings(page);
    const readyProbe = row.command === "update_layout" ? () => row.probe(page) : async () => {
      await page.getByRole("heading", { name: "Settings" }).waitFor();
      return row.probe(page);
    };
    expect(await readyProbe()).toBe(row.before);
    await row.act(page);
    expect(await sentArguments(page, row.command)).toEqual(row.args);
    expect(await row.probe(page)).toBe(row.during);
    await settleHeld(page, row.command, { error: "The core said no" });
    await toast(page, "The core said no");
    expect(await row.probe(page)).toBe(row.before);
  });

  it("keeps the change once the core accepts it", async () => {
    const page = await openMain(sample(), { update_settings: { hold: true } });
    await openSettings(page);
    await page.getByRole("switch", { name: "Pause input sharing" }).click();
    await settleHeld(page, "update_settings", { value: null });
    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Velmora" }).click();
    await page.locator('.layout-node.is-local[data-state="paused"]').waitFor();
    expect(await page.locator(".top-bar__device-state").textContent()).toBe("Paused");
    expect(await page.locator(".toast").count()).toBe(0);
  });

  it("a refused change does not undo a newer snapshot from the core", async () => {
    const page = await openMain(sample(), { update_settings: { hold: true } });
    await openSettings(page);
    await page.getByRole("switch", { name: "Run at startup" }).click();
    await emitEvent(page, "velmora://snapshot", sample((s) => (s.device.name = "Renamed elsewhere")));
    await page.getByText("Renamed elsewhere").waitFor();
    await settleHeld(page, "update_settings", { error: "Refused" });
    await toast(page, "Refused");
    expect(await page.locator(".top-bar__device-name").textContent()).toBe("Renamed elsewhere");
  });

  it("a policy stamped in the future moves forward by one", async () => {
    const future = Date.now() + 86_400_000;
    const page = await openMain(
      sample((s) => (s.group!.internet = { fallbackEnabled: true, videoEnabled: false, updatedAtMs: future, updatedBy: mac!.id })),
      { update_group_settings: { hold: true } },
    );
    await openSettings(page);
    await page.getByRole("switch", { name: "Allow preview over the Internet" }).click();
    expect(await sentArguments(page, "update_group_settings")).toEqual({ patch: { internetVideoEnabled: true } });
    // The local copy carries the new stamp; a following change builds on it.
    await settleHeld(page, "update_group_settings", { value: null });
    await page.getByRole("switch", { name: "Allow preview over the Internet" }).click();
    expect(await sentArguments(page, "update_group_settings", 2)).toEqual({ patch: { internetVideoEnabled: false } });
    expect(await switchState(page, "Allow preview over the Internet")).toBe("false");
  });
});

describe("actions confirmed by the core", () => {
  it("joining a nearby computer shows it busy, then the request toast", async () => {
    const page = await openMain(sample((s) => Object.assign(s, { group: null })), { request_join: { hold: true } });
    const card = page.getByRole("button", { name: /Meeting Room iMac/ });
    await card.click();
    expect(await sentArguments(page, "request_join")).toEqual({ peerId: "c6e1f4a09b2d7e3c8a5f1b70" });
    expect(await card.isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: /Studio Loft/ }).isDisabled()).toBe(false);
    await settleHeld(page, "request_join", { value: null });
    await toast(page, "Request sent to Meeting Room iMac");
    expect(await card.isDisabled()).toBe(false);
  });

  it("joining a nearby group asks its representative and names the group; a failure frees the card", async () => {
    const page = await openMain(sample((s) => Object.assign(s, { group: null })), { request_join: { error: "That computer did not answer" } });
    await page.getByRole("button", { name: /Studio Loft/ }).click();
    expect(await sentArguments(page, "request_join")).toEqual({
      peerId: "e2b7a9c4d1f03e6b5a8c7d29",
      groupId: "0d3e7a51-92bc-4f08-b6e4-7c1a2f9d5e38",
    });
    await toast(page, "That computer did not answer");
    expect(await page.getByRole("button", { name: /Studio Loft/ }).isDisabled()).toBe(false);
  });

  it("a group whose computers disagree lists them by name and asks the one picked", async () => {
    const claims = [
      { computerId: "e2b7a9c4d1f03e6b5a8c7d29", computerName: "Render Box", groupName: "Studio Loft", totalMembers: 3 },
      { computerId: "f00dbabe00000000c0ffee01", computerName: "Render Box 2", groupName: "Studio Loft", totalMembers: 64 },
    ];
    const page = await openMain(
      sample((s) => {
        s.group = null;
        s.nearbyGroups = s.nearbyGroups.map((group) => ({ ...group, onlineMembers: 7, conflictingClaims: claims }));
      }),
      { request_join: { hold: true } },
    );
    const card = page.getByRole("group", { name: "Studio Loft" });
    await card.getByText("Computers disagree about this group. Ask one you know by its name.").waitFor();
    // No button speaks for the whole group; each computer has its own.
    expect(await page.getByRole("button", { name: /Studio Loft/ }).count()).toBe(2);
    const picked = card.getByRole("button", { name: /Render Box 2/ });
    expect(await picked.textContent()).toContain("Studio Loft · 64 computers");
    await picked.click();
    expect(await sentArguments(page, "request_join")).toEqual({
      peerId: "f00dbabe00000000c0ffee01",
      groupId: "0d3e7a51-92bc-4f08-b6e4-7c1a2f9d5e38",
    });
    expect(await picked.isDisabled()).toBe(true);
    expect(await card.getByRole("button", { name: /^Render Box Studio/ }).isDisabled()).toBe(false);
    await settleHeld(page, "request_join", { value: null });
    await toast(page, "Request sent to Studio Loft");
  });

  it("renaming the group changes its name after the core confirmed it", async () => {
    const page = await openMain(sample(), { rename_group: { hold: true } });
    await page.getByRole("button", { name: "Rename Core group" }).click();
    const field = page.getByLabel("Group name");
    expect(await field.evaluate((element) => element === document.activeElement)).toBe(true);
    await field.fill("  Night Shift  ");
    await page.getByRole("button", { name: "Save" }).click();
    expect(await sentArguments(page, "rename_group")).toEqual({ name: "Night Shift" });
    expect(await page.getByRole("heading", { name: "Core group" }).count()).toBe(1);
    await settleHeld(page, "rename_group", { value: null });
    await page.getByRole("heading", { name: "Night Shift" }).waitFor();
    await toast(page, "Group renamed to Night Shift");
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("a refused rename keeps the dialog and the old name", async () => {
    const page = await openMain(sample(), { rename_group: { error: "Group names must contain 1 to 48 characters" } });
    await page.getByRole("button", { name: "Rename Core group" }).click();
    await page.getByLabel("Group name").fill("x");
    await page.keyboard.press("Enter");
    await toast(page, "Group names must contain 1 to 48 characters");
    expect(await page.getByRole("dialog", { name: "Rename group" }).count()).toBe(1);
    expect(await page.getByRole("heading", { name: "Core group" }).count()).toBe(1);
  });

  it("Enter on the unchanged computer name still sends it, while Save stays disabled", async () => {
    const page = await openMain(sample());
    await page.getByRole("button", { name: "Rename Studio PC" }).click();
    await page.getByRole("dialog", { name: "Rename this computer" }).waitFor();
    expect(await page.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await page.keyboard.press("Enter");
    expect(await sentArguments(page, "rename_device")).toEqual({ name: "Studio PC" });
    await toast(page, "This computer is now Studio PC");
  });

  it("renaming this computer renames its tile in the layout", async () => {
    const page = await openMain(sample());
    await page.getByRole("button", { name: "Rename Studio PC" }).click();
    await page.getByLabel("Computer name").fill("Desk PC");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Move Desk PC" }).waitFor();
    expect(await page.locator(".top-bar__device-name").textContent()).toBe("Desk PC");
  });

  it.each([
    { how: "Escape", close: (page: Page) => page.keyboard.press("Escape") },
    { how: "Cancel", close: (page: Page) => page.getByRole("button", { name: "Cancel" }).click() },
    { how: "the close button", close: (page: Page) => page.getByRole("button", { name: "Close" }).click() },
    { how: "the backdrop", close: (page: Page) => page.mouse.click(10, 10) },
  ])("the rename dialog closes with $how and sends nothing", async ({ close }) => {
    const page = await openMain(sample());
    await page.getByRole("button", { name: "Rename Core group" }).click();
    await page.getByRole("dialog").waitFor();
    await close(page);
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect((await commandsSent(page)).filter((command) => command !== "get_snapshot")).toEqual([]);
  });

  it("leaving asks in the window first; cancelling sends nothing, confirming shows the nearby page", async () => {
    const page = await openMain(sample(), { disconnect_group: { hold: true } });
    await openSettings(page);
    const systemDialogs: string[] = [];
    page.on("dialog", (dialog) => {
      systemDialogs.push(dialog.message());
      void dialog.dismiss();
    });
    await page.getByRole("button", { name: "Leave group" }).click();
    const dialog = page.getByRole("dialog", { name: "Leave computer group" });
    await dialog.getByText("Disconnect Studio PC from Core group?").waitFor();
    expect(await dialog.getByRole("button", { name: "Cancel" }).evaluate((element) => element === document.activeElement)).toBe(true);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await commandsSent(page)).not.toContain("disconnect_group");
    await page.getByRole("button", { name: "Leave group" }).click();
    await dialog.getByRole("button", { name: "Leave group" }).click();
    expect(await sentArguments(page, "disconnect_group")).toEqual({});
    await settleHeld(page, "disconnect_group", { value: null });
    await page.getByRole("heading", { name: "Nearby" }).waitFor();
    await toast(page, "Disconnected from the group");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(systemDialogs).toEqual([]);
  });

  it("Exit Velmora in the settings asks the program to end", async () => {
    const page = await openMain(sample(), { exit_app: { value: null } });
    await openSettings(page);
    await page.locator(".setting-row").filter({ hasText: "Exit Velmora" }).getByRole("button", { name: "Exit" }).click();
    expect(await sentArguments(page, "exit_app")).toEqual({});
  });

  it("removing a member asks, sends its id and drops it with its tile", async () => {
    const page = await openMain(sample(), { remove_group_member: { hold: true } });
    await openSettings(page);
    await page.locator(".member-row").filter({ hasText: "MacBook Air" }).getByRole("button", { name: "Remove from group" }).click();
    const dialog = page.getByRole("dialog", { name: "Remove MacBook Air?" });
    await dialog.getByText(
      "MacBook Air will be removed from every computer in Core group. It can return only by asking to join again on your local network.",
    ).waitFor();
    expect(await dialog.getByRole("button", { name: "Cancel" }).evaluate((element) => element === document.activeElement)).toBe(true);
    await dialog.getByRole("button", { name: "Remove from group" }).click();
    expect(await sentArguments(page, "remove_group_member")).toEqual({ deviceId: mac!.id });
    expect(await dialog.getByRole("button", { name: "Remove from group" }).isDisabled()).toBe(true);
    // From now on the core's snapshot no longer has it; a periodic reload must not bring it back.
    await setResult(page, "get_snapshot", {
      value: sample((s) => {
        s.group!.members = s.group!.members.filter((member) => member.id !== mac!.id);
        s.group!.layout = s.group!.layout.filter((node) => node.deviceId !== mac!.id);
      }),
    });
    await settleHeld(page, "remove_group_member", { value: null });
    await toast(page, "MacBook Air was removed from Core group");
    expect(await page.locator(".member-row").allTextContents()).toEqual([expect.stringContaining("Linux Workstation")]);
    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Velmora" }).click();
    await page.getByRole("button", { name: "Move Linux Workstation" }).waitFor();
    expect(await page.getByRole("button", { name: "Move MacBook Air" }).count()).toBe(0);
  });

  it("the removal dialog closes by itself when the member leaves on another computer", async () => {
    const page = await openMain(sample());
    await openSettings(page);
    await page.locator(".member-row").filter({ hasText: "MacBook Air" }).getByRole("button", { name: "Remove from group" }).click();
    await page.getByRole("dialog", { name: "Remove MacBook Air?" }).waitFor();
    await emitEvent(page, "velmora://snapshot", sample((s) => (s.group!.members = s.group!.members.filter((m) => m.id !== mac!.id))));
    await page.getByRole("dialog").waitFor({ state: "detached" });
  });

  it("three requests read '3 requests' and open the first; approving names the requester", async () => {
    const page = await openMain(
      sample((s) => (s.pendingRequests = [request("r1", "First Laptop"), request("r2", "Second"), request("r3", "Third")])),
    );
    await page.getByRole("button", { name: "3 requests" }).click();
    const card = page.getByRole("dialog", { name: "First Laptop" });
    await card.getByText("First Laptop wants to form a new group.").waitFor();
    // The backdrop of the request does nothing.
    await page.mouse.click(10, 10);
    await card.getByRole("button", { name: "Approve" }).click();
    expect(await sentArguments(page, "respond_to_join")).toEqual({ requestId: "r1", approved: true });
    await toast(page, "First Laptop was approved");
    await card.waitFor({ state: "detached" });
  });

  for (const row of [
    { button: "Approve", progress: "Forming the group…", answer: { value: null }, cardStays: false },
    { button: "Deny", progress: "Declining…", answer: { error: "This request has expired" }, cardStays: true },
  ]) {
    it(`${row.button} on the card says at once what it does, and the core's answer ends that`, async () => {
      const page = await openMain(sample((s) => (s.pendingRequests = [request("r1", "Guest")])), {
        respond_to_join: { hold: true },
      });
      await page.getByRole("button", { name: "Connection request" }).click();
      const card = page.getByRole("dialog", { name: "Guest" });
      await card.getByRole("button", { name: row.button }).click();
      await card.getByRole("status").getByText(row.progress).waitFor();
      expect(await card.getByRole("button", { name: row.button }).count()).toBe(0);
      await settleHeld(page, "respond_to_join", row.answer);
      if (row.cardStays) {
        await toast(page, "This request has expired");
        await card.getByRole("button", { name: row.button }).waitFor();
      } else {
        await card.waitFor({ state: "detached" });
      }
      expect((await commandsSent(page)).filter((command) => command === "respond_to_join")).toHaveLength(1);
    });
  }

  it("denying a request that failed keeps the card up", async () => {
    const page = await openMain(sample((s) => (s.pendingRequests = [request("r1", "Guest")])), {
      respond_to_join: { error: "This request has expired" },
    });
    await page.getByRole("button", { name: "Connection request" }).click();
    await page.getByRole("button", { name: "Deny" }).click();
    expect(await sentArguments(page, "respond_to_join")).toEqual({ requestId: "r1", approved: false });
    await toast(page, "This request has expired");
    expect(await page.getByRole("dialog", { name: "Guest" }).count()).toBe(1);
  });

  it("the request's card closes when it is answered elsewhere", async () => {
    const page = await openMain(sample((s) => (s.pendingRequests = [request("r1", "Guest")])));
    await page.getByRole("button", { name: "Connection request" }).click();
    const card = page.getByRole("dialog", { name: "Guest" });
    await card.waitFor();
    await emitEvent(page, "velmora://snapshot", sample((s) => (s.pendingRequests = [])));
    await card.waitFor({ state: "detached" });
    expect(await commandsSent(page)).not.toContain("respond_to_join");
  });

  it("the request's card closes with a notice when the request expires", async () => {
    const page = await openMain(sample((s) => (s.pendingRequests = [request("r1", "Guest", 6_000)])));
    await page.getByRole("button", { name: "Connection request" }).click();
    const card = page.getByRole("dialog", { name: "Guest" });
    await card.waitFor();
    await card.waitFor({ state: "detached", timeout: 15_000 });
    await toast(page, "This request has expired");
    expect(await commandsSent(page)).not.toContain("respond_to_join");
  });

  it("a request of this computer that nobody answered is told in a toast", async () => {
    const page = await openMain(sample((s) => (s.group = null)));
    const expired = sample((s) => {
      s.group = null;
      s.runtime.lastError = "This request has expired";
    });
    await setResult(page, "get_snapshot", { value: expired });
    await emitEvent(page, "velmora://snapshot", expired);
    await toast(page, "This request has expired");
  });

  it.each([
    { relayUrl: "wss://relay.example.net/v2/connect", shown: "Internet relay: relay.example.net" },
    { relayUrl: "", shown: "No Internet relay is configured" },
  ])("settings name the relay in use: $shown", async ({ relayUrl, shown }) => {
    const page = await openMain(sample((s) => (s.settings.relayUrl = relayUrl)));
    await openSettings(page);
    await page.getByText(shown, { exact: true }).waitFor();
    expect(await page.locator("main, #root").first().innerText()).not.toContain("relay.velmora.example");
  });

  it("a member that goes offline and input that comes back are told in a toast", async () => {
    const online = sample((s) => s.group!.members.forEach((member) => (member.online = true)));
    const page = await openMain(online);
    await page.getByRole("heading", { name: "Core group" }).waitFor();
    // The core's snapshot from now on, for the periodic reload too.
    const offline = sample((s) => s.group!.members.forEach((member) => (member.online = member.id !== mac!.id)));
    await setResult(page, "get_snapshot", { value: offline });
    await emitEvent(page, "velmora://snapshot", offline);
    await toast(page, `${mac!.name} went offline`);
    const returned = "Input returned to this computer: MacBook Air could not be reached (timed out)";
    const withNotice = sample((s) => {
      s.group!.members.forEach((member) => (member.online = member.id !== mac!.id));
      s.runtime.lastError = returned;
    });
    await setResult(page, "get_snapshot", { value: withNotice });
    await emitEvent(page, "velmora://snapshot", withNotice);
    await toast(page, returned);
  });

  it("the group-naming dialog cannot be dismissed and names the group", async () => {
    const page = await openMain(sample((s) => (s.needsGroupName = true)), { rename_group: { hold: true } });
    const dialog = page.getByRole("dialog", { name: "Name this group" });
    await dialog.waitFor();
    expect(await page.getByLabel("Group name").inputValue()).toBe("Core group");
    await page.keyboard.press("Escape");
    await page.mouse.click(10, 10);
    expect(await dialog.getByRole("button", { name: "Close" }).count()).toBe(0);
    expect(await dialog.count()).toBe(1);
    await page.getByLabel("Group name").fill("   ");
    expect(await dialog.getByRole("button", { name: "Continue" }).isDisabled()).toBe(true);
    await page.keyboard.press("Enter");
    await dialog.getByRole("button", { name: "Generate another name" }).click();
    const suggested = await page.getByLabel("Group name").inputValue();
    expect(["Quiet Orbit", "Velvet Relay", "Pixel Passage", "Northern Loop", "Soft Current", "Blue Shortcut"]).toContain(suggested);
    await dialog.getByRole("button", { name: "Continue" }).click();
    expect(await sentArguments(page, "rename_group")).toEqual({ name: suggested });
    expect(await dialog.count()).toBe(1);
    await settleHeld(page, "rename_group", { value: null });
    await toast(page, `Welcome to ${suggested}`);
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: suggested }).waitFor();
  });

  it("a capability request from the settings notice reloads; a failing check shows on the alert line", async () => {
    const page = await openMain(
      sample((s) => (s.capabilities.find((c) => c.id === "inputCapture")!.status = "permission-needed")),
      { recheck_permissions: { error: "The permission check is busy" } },
    );
    await page.getByRole("button", { name: "Mac access" }).click();
    await page.getByRole("heading", { name: "Permissions" }).waitFor();
    await openSettings(page);
    await page.getByText("System access needed").waitFor();
    await page.getByRole("button", { name: "Open settings" }).click();
    expect(await sentArguments(page, "request_capability")).toEqual({ capabilityId: "inputCapture" });
    await sentArguments(page, "get_snapshot", 2);
    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Permissions" }).click();
    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByRole("alert").filter({ hasText: "The permission check is busy" }).waitFor();
    expect(await page.locator(".toast").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Check again" }).isDisabled()).toBe(false);
  });
});

describe("layout editor", () => {
  // Drags the named computer by whole cells with real mouse events, step by step.
  async function drag(page: Page, name: string, steps: [number, number][]) {
    const canvas = (await page.getByRole("group", { name: "Computer and monitor layout" }).boundingBox())!;
    const node = (await page.getByRole("button", { name: `Move ${name}` }).boundingBox())!;
    const cell = { width: canvas.width / 5, height: canvas.height / 5 };
    const start = { x: node.x + node.width / 2, y: node.y + node.height / 2 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (const [dx, dy] of steps) await page.mouse.move(start.x + dx * cell.width, start.y + dy * cell.height, { steps: 4 });
    await page.mouse.up();
  }

  const placeOf = (layout: LayoutNode[], id: string) => {
    const node = layout.find((entry) => entry.deviceId === id)!;
    return [node.x, node.y];
  };

  it.each([
    { reason: "one cell up into a free place", steps: [[0, -1]], expected: [1, 1] },
    { reason: "onto another computer: it stays where it was", steps: [[1, 0]], expected: [1, 2] },
    { reason: "around, then onto another computer: the last free place", steps: [[0, -1], [1, -1], [1, 0]], expected: [2, 1] },
    { reason: "far to the left stops at the edge", steps: [[-6, 0]], expected: [0, 2] },
    { reason: "a press and release without a move sends the layout unchanged", steps: [], expected: [1, 2] },
  ] as { reason: string; steps: [number, number][]; expected: number[] }[])("$reason", async ({ steps, expected }) => {
    const page = await openMain(sample());
    await drag(page, "MacBook Air", steps);
    const { layout } = (await sentArguments(page, "update_layout")) as { layout: LayoutNode[] };
    expect(placeOf(layout, mac!.id)).toEqual(expected);
    expect(placeOf(layout, self!.id)).toEqual([2, 2]);
    expect(placeOf(layout, linux!.id)).toEqual([3, 2]);
    expect(layout).toHaveLength(3);
  });

  it("a 2-wide computer dragged to the right edge stops at x = 3", async () => {
    const page = await openMain(
      sample((s) => {
        const node = s.group!.layout.find((n) => n.deviceId === mac!.id)!;
        Object.assign(node, { x: 0, y: 0, width: 2, displays: [...node.displays, { ...node.displays[0]!, id: "d2", name: "Side", offsetX: 1, primary: false }] });
      }),
    );
    await drag(page, "MacBook Air", [[6, 0]]);
    const { layout } = (await sentArguments(page, "update_layout")) as { layout: LayoutNode[] };
    expect(placeOf(layout, mac!.id)).toEqual([3, 0]);
  });

  it("a dragged computer shows where it lands and goes back when the core refuses", async () => {
    const page = await openMain(sample(), { update_layout: { hold: true } });
    await drag(page, "MacBook Air", [[0, 1]]);
    await sentArguments(page, "update_layout");
    expect((await nodePlaces(page))[0]).toBe("1,3");
    await settleHeld(page, "update_layout", { error: "The layout must include every group computer exactly once" });
    await toast(page, "The layout must include every group computer exactly once");
    expect((await nodePlaces(page))[0]).toBe("1,2");
  });

  it("a focused computer moves one cell with an arrow key", async () => {
    const layout = sample().group!.layout;
    const key = ["ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight"].find((k) => keyMovedLayout(layout, linux!.id, k) !== null)!;
    const page = await openMain(sample());
    await page.getByRole("button", { name: "Move Linux Workstation" }).focus();
    await page.keyboard.press(key);
    expect(await sentArguments(page, "update_layout")).toEqual({ layout: keyMovedLayout(layout, linux!.id, key) });
  });

  it("draws members only, with their state and path", async () => {
    const page = await openMain(
      sample((s) => {
        s.group!.layout.push({ ...s.group!.layout[0]!, deviceId: "gone", x: 0, y: 0 });
        s.group!.members[2]!.online = false;
        s.runtime.peerConnectionPaths[mac!.id] = "relay";
      }),
    );
    expect(await page.locator(".layout-node").count()).toBe(3);
    const lines = await page.locator(".layout-tile__line").allTextContents();
    expect(lines).toEqual(["macOS · Encrypted relay", "This computer", "Offline"]);
    expect(await page.locator(".layout-tile").first().getAttribute("title")).toBe("Main display · 1920 × 1080");
  });
});
