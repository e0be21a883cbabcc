// Built-in sample data for the page opened outside the application (a browser during
// development): this computer, a Windows PC, in a three-member group, one nearby computer and
// one nearby group.

import type {
  AppSettings,
  AppSnapshot,
  Capability,
  ClipboardPulseEvent,
  DeviceIdentity,
  DisplayInfo,
  GroupMember,
  JoinRequest,
  NearbyDevice,
  NearbyGroup,
} from "../types/records.ts";

const thisComputer: DeviceIdentity = {
  id: "3f9a1c7e52b04d8e6a1f0c93",
  name: "Studio PC",
  platform: "windows",
  publicKey: "q2V0bW9yYS1kZW1vLXN0dWRpby1wYy1wdWJsaWMta2U",
};

const laptop: DeviceIdentity = {
  id: "a84c2e19f07d3b6c5e2a9d41",
  name: "MacBook Air",
  platform: "macos",
  publicKey: "bWFjYm9vay1haXItZGVtby1wdWJsaWMta2V5LTAwMDE",
};

const workstation: DeviceIdentity = {
  id: "5d07b3e8c1a94f2e7b6c0d18",
  name: "Linux Workstation",
  platform: "linux",
  publicKey: "bGludXgtd29ya3N0YXRpb24tZGVtby1wdWJsaWMta2U",
};

const meetingRoom: DeviceIdentity = {
  id: "c6e1f4a09b2d7e3c8a5f1b70",
  name: "Meeting Room iMac",
  platform: "macos",
  publicKey: "bWVldGluZy1yb29tLWltYWMtZGVtby1wdWJsaWMta2U",
};

const demoGroup = { id: "6b1f0e2a-4c7d-4e9b-8a3f-2d5c1e0b9a47", name: "Design Desk" };

const otherNearbyGroup: NearbyGroup = {
  id: "0d3e7a51-92bc-4f08-b6e4-7c1a2f9d5e38",
  name: "Studio Loft",
  onlineMembers: 2,
  totalMembers: 3,
  representativeId: "e2b7a9c4d1f03e6b5a8c7d29",
  memberNames: ["Render Box", "Edit Bay"],
  conflictingClaims: [],
};

const relayUrl = "wss://relay.velmora.example/v2/connect";

function mainDisplay(): DisplayInfo {
  return { id: "display-1", name: "Main display", offsetX: 0, offsetY: 0, width: 1920, height: 1080, primary: true };
}

function member(identity: DeviceIdentity): GroupMember {
  return { ...identity, online: true, paused: false, lastSeenMs: null };
}

function nearby(identity: DeviceIdentity, address: string, latencyMs: number | null, group?: typeof demoGroup): NearbyDevice {
  return {
    ...identity,
    online: true,
    lastSeenMs: 1_200,
    latencyMs,
    groupId: group?.id ?? null,
    groupName: group?.name ?? null,
    addresses: [address],
  };
}

function settings(): AppSettings {
  return {
    inputEnabled: true,
    clipboardEnabled: true,
    sharingPaused: false,
    remoteViewEnabled: false,
    autoFullscreenRemoteView: false,
    runAtStartup: true,
    launchMinimized: true,
    showClipboardPulse: true,
    videoQuality: "balanced",
    internetFallbackEnabled: false,
    internetVideoEnabled: false,
    relayUrl,
  };
}

function readyCapabilities(): Capability[] {
  const capability = (id: Capability["id"], label: string, detail: string): Capability => ({
    id,
    label,
    status: "ready",
    detail,
  });
  return [
    capability("network", "Local network", "Nearby computers can reach this one."),
    capability("inputCapture", "Input capture", "This keyboard and mouse can be shared."),
    capability("inputInjection", "Input control", "Other computers can control this one."),
    capability("clipboard", "Clipboard", "The clipboard is shared with the group."),
    capability("screenCapture", "Screen capture", "This screen can be previewed."),
    capability("notifications", "Notifications", "Join requests are announced."),
  ];
}

function runtime(peerConnectionPaths: AppSnapshot["runtime"]["peerConnectionPaths"]): AppSnapshot["runtime"] {
  return {
    listeningPort: 48620,
    discoveryActive: true,
    connectedPeerIds: Object.keys(peerConnectionPaths),
    activeRoutes: [],
    videoLease: null,
    lastError: null,
    inputEventsSent: 0,
    inputEventsReceived: 0,
    pointerEventsInjected: 0,
    videoFramesSent: 0,
    videoFramesReceived: 0,
    lastVideoFrameAtMs: null,
    relayStatus: "disabled",
    relayError: null,
    peerConnectionPaths,
  };
}

// The demo snapshot: this computer between a Mac on its left and a Linux machine on its right.
export function demoSnapshot(): AppSnapshot {
  const members = [thisComputer, laptop, workstation];
  return {
    permissionsReady: true,
    device: { ...thisComputer },
    group: {
      id: demoGroup.id,
      name: demoGroup.name,
      revision: 7,
      members: members.map(member),
      layout: [
        { deviceId: laptop.id, x: 1, y: 2, width: 1, height: 1, displays: [mainDisplay()] },
        { deviceId: thisComputer.id, x: 2, y: 2, width: 1, height: 1, displays: [mainDisplay()] },
        { deviceId: workstation.id, x: 3, y: 2, width: 1, height: 1, displays: [mainDisplay()] },
      ],
    },
    nearbyDevices: [nearby(meetingRoom, "192.168.1.42:48620", 4)],
    nearbyGroups: [otherNearbyGroup],
    pendingRequests: [],
    settings: settings(),
    capabilities: readyCapabilities(),
    runtime: runtime({ [laptop.id]: "lan", [workstation.id]: "lan" }),
    needsGroupName: false,
  };
}

// The variant without a group: the sample group's other members are now seen nearby as that
// group, next to the nearby computer and the other nearby group.
export function demoSnapshotWithoutGroup(): AppSnapshot {
  const sampleGroupSeenNearby: NearbyGroup = {
    id: demoGroup.id,
    name: demoGroup.name,
    onlineMembers: 2,
    totalMembers: 3,
    representativeId: laptop.id,
    memberNames: [laptop.name, workstation.name],
    conflictingClaims: [],
  };
  return {
    ...demoSnapshot(),
    group: null,
    nearbyDevices: [
      nearby(laptop, "192.168.1.23:48620", 3, demoGroup),
      nearby(workstation, "192.168.1.31:48620", null, demoGroup),
      nearby(meetingRoom, "192.168.1.42:48620", 4),
    ],
    nearbyGroups: [sampleGroupSeenNearby, otherNearbyGroup],
    runtime: runtime({}),
  };
}

// The request the approval view shows in demo mode: a Mac asking to join a named group.
export function demoJoinRequest(nowMs: number, lifetimeMs: number): JoinRequest {
  return {
    id: "7c2d9e14-5a3b-4f6e-9d80-b1c4e7a2f359",
    fromDevice: { ...meetingRoom },
    requestedGroupId: demoGroup.id,
    requestedGroupName: demoGroup.name,
    receivedAt: new Date(nowMs).toISOString(),
    expiresAt: new Date(nowMs + lifetimeMs).toISOString(),
  };
}

// The pulse the pulse view starts with in demo mode: an image from the computer on the right.
export function demoClipboardPulse(): ClipboardPulseEvent {
  return { originDeviceId: workstation.id, originName: workstation.name, direction: "right", formats: ["image/png"] };
}
