// The records the core sends to the page: the snapshot, its parts, the settings and the four
// event payloads. Keys and value kinds follow the core's JSON writers exactly; every type below
// is derived from its description so the fixtures check the same shape the views compile against.

import {
  boolean,
  dateTime,
  dictionary,
  float,
  list,
  oneOf,
  optional,
  record,
  signed,
  text,
  unsigned,
  type Infer,
} from "./schema.ts";

export const platformSchema = oneOf("windows", "macos", "linux", "unknown");
export const videoQualitySchema = oneOf("fastest", "balanced", "sharp");
export const capabilityIdSchema = oneOf(
  "screenCapture",
  "network",
  "inputCapture",
  "inputInjection",
  "clipboard",
  "notifications",
);
export const capabilityStatusSchema = oneOf("ready", "permission-needed", "unavailable", "checking");
export const connectionPathSchema = oneOf("lan", "direct-internet", "relay", "offline");
export const relayStatusSchema = oneOf("disabled", "connecting", "connected", "error");
export const screenEdgeSchema = oneOf(
  "left",
  "right",
  "top",
  "bottom",
  "top-left",
  "top-right",
  "bottom-left",
  "bottom-right",
);

export const deviceIdentitySchema = record("DeviceIdentity", {
  id: text,
  name: text,
  platform: platformSchema,
  publicKey: text,
});

export const groupMemberSchema = record("GroupMember", {
  id: text,
  name: text,
  platform: platformSchema,
  publicKey: text,
  online: boolean,
  paused: boolean,
  lastSeenMs: optional(unsigned),
});

export const displayInfoSchema = record("DisplayInfo", {
  id: text,
  name: text,
  offsetX: signed,
  offsetY: signed,
  width: unsigned,
  height: unsigned,
  primary: boolean,
});

export const layoutNodeSchema = record("LayoutNode", {
  deviceId: text,
  x: float,
  y: float,
  width: float,
  height: float,
  displays: list(displayInfoSchema),
});

export const groupInternetPolicySchema = record("GroupInternetPolicy", {
  fallbackEnabled: boolean,
  videoEnabled: boolean,
  updatedAtMs: unsigned,
  updatedBy: text,
});

export const removedMemberSchema = record("RemovedMember", {
  publicKey: text,
  removedAtMs: unsigned,
});

// `internet` and `removed` are left out by the core when there is no policy or no removal.
export const groupStateSchema = record("GroupState", {
  id: text,
  name: text,
  revision: unsigned,
  members: list(groupMemberSchema),
  layout: list(layoutNodeSchema),
  internet: optional(groupInternetPolicySchema),
  removed: optional(list(removedMemberSchema)),
});

export const appSettingsSchema = record("AppSettings", {
  inputEnabled: boolean,
  clipboardEnabled: boolean,
  sharingPaused: boolean,
  remoteViewEnabled: boolean,
  autoFullscreenRemoteView: boolean,
  runAtStartup: boolean,
  launchMinimized: boolean,
  showClipboardPulse: boolean,
  videoQuality: videoQualitySchema,
  internetFallbackEnabled: boolean,
  internetVideoEnabled: boolean,
  relayUrl: text,
});

export const nearbyDeviceSchema = record("NearbyDevice", {
  id: text,
  name: text,
  platform: platformSchema,
  online: boolean,
  lastSeenMs: unsigned,
  latencyMs: optional(unsigned),
  groupId: optional(text),
  groupName: optional(text),
  publicKey: text,
  addresses: list(text),
});

export const nearbyGroupClaimSchema = record("NearbyGroupClaim", {
  computerId: text,
  computerName: text,
  groupName: text,
  totalMembers: unsigned,
});

export const nearbyGroupSchema = record("NearbyGroup", {
  id: text,
  name: text,
  onlineMembers: unsigned,
  totalMembers: unsigned,
  representativeId: text,
  memberNames: list(text),
  conflictingClaims: list(nearbyGroupClaimSchema),
});

export const joinRequestSchema = record("JoinRequest", {
  id: text,
  fromDevice: deviceIdentitySchema,
  requestedGroupId: optional(text),
  requestedGroupName: optional(text),
  receivedAt: dateTime,
  expiresAt: dateTime,
});

export const activeRouteSchema = record("ActiveRoute", {
  sourceDeviceId: text,
  targetDeviceId: text,
  routeId: text,
  active: boolean,
});

// `fps` is written as null when the measured rate is not a finite number.
export const videoLeaseSchema = record("VideoLease", {
  id: text,
  viewerDeviceId: text,
  targetDeviceId: text,
  targetName: text,
  active: boolean,
  fullscreen: boolean,
  fps: optional(float),
  latencyMs: optional(unsigned),
});

export const runtimeStatsSchema = record("RuntimeStats", {
  listeningPort: unsigned,
  discoveryActive: boolean,
  connectedPeerIds: list(text),
  activeRoutes: list(activeRouteSchema),
  videoLease: optional(videoLeaseSchema),
  lastError: optional(text),
  inputEventsSent: unsigned,
  inputEventsReceived: unsigned,
  pointerEventsInjected: unsigned,
  videoFramesSent: unsigned,
  videoFramesReceived: unsigned,
  lastVideoFrameAtMs: optional(unsigned),
  relayStatus: relayStatusSchema,
  relayError: optional(text),
  peerConnectionPaths: dictionary(connectionPathSchema),
});

export const capabilitySchema = record("Capability", {
  id: capabilityIdSchema,
  label: text,
  status: capabilityStatusSchema,
  detail: text,
});

export const appSnapshotSchema = record("AppSnapshot", {
  permissionsReady: boolean,
  device: deviceIdentitySchema,
  group: optional(groupStateSchema),
  nearbyDevices: list(nearbyDeviceSchema),
  nearbyGroups: list(nearbyGroupSchema),
  pendingRequests: list(joinRequestSchema),
  settings: appSettingsSchema,
  capabilities: list(capabilitySchema),
  runtime: runtimeStatsSchema,
  needsGroupName: boolean,
});

export const clipboardPulseEventSchema = record("ClipboardPulseEvent", {
  originDeviceId: text,
  originName: text,
  direction: screenEdgeSchema,
  formats: list(text),
});

export const connectionPulseEventSchema = record("ConnectionPulseEvent", {
  peerDeviceId: text,
  peerName: text,
  direction: screenEdgeSchema,
});

export const videoFrameEventSchema = record("VideoFrameEvent", {
  leaseId: text,
  targetDeviceId: text,
  frameId: unsigned,
  capturedAtMs: unsigned,
  width: unsigned,
  height: unsigned,
  jpegBase64: text,
});

export const remoteCursorEventSchema = record("RemoteCursorEvent", {
  leaseId: text,
  x: float,
  y: float,
  visible: boolean,
});

export type Platform = Infer<typeof platformSchema>;
export type VideoQuality = Infer<typeof videoQualitySchema>;
export type CapabilityId = Infer<typeof capabilityIdSchema>;
export type CapabilityStatus = Infer<typeof capabilityStatusSchema>;
export type ConnectionPath = Infer<typeof connectionPathSchema>;
export type RelayStatus = Infer<typeof relayStatusSchema>;
export type ScreenEdge = Infer<typeof screenEdgeSchema>;
export type DeviceIdentity = Infer<typeof deviceIdentitySchema>;
export type GroupMember = Infer<typeof groupMemberSchema>;
export type DisplayInfo = Infer<typeof displayInfoSchema>;
export type LayoutNode = Infer<typeof layoutNodeSchema>;
export type GroupInternetPolicy = Infer<typeof groupInternetPolicySchema>;
export type RemovedMember = Infer<typeof removedMemberSchema>;
export type GroupState = Infer<typeof groupStateSchema>;
export type AppSettings = Infer<typeof appSettingsSchema>;
export type NearbyDevice = Infer<typeof nearbyDeviceSchema>;
export type NearbyGroup = Infer<typeof nearbyGroupSchema>;
export type NearbyGroupClaim = Infer<typeof nearbyGroupClaimSchema>;
export type JoinRequest = Infer<typeof joinRequestSchema>;
export type ActiveRoute = Infer<typeof activeRouteSchema>;
export type VideoLease = Infer<typeof videoLeaseSchema>;
export type RuntimeStats = Infer<typeof runtimeStatsSchema>;
export type Capability = Infer<typeof capabilitySchema>;
export type AppSnapshot = Infer<typeof appSnapshotSchema>;
export type ClipboardPulseEvent = Infer<typeof clipboardPulseEventSchema>;
export type ConnectionPulseEvent = Infer<typeof connectionPulseEventSchema>;
export type VideoFrameEvent = Infer<typeof videoFrameEventSchema>;
export type RemoteCursorEvent = Infer<typeof remoteCursorEventSchema>;
