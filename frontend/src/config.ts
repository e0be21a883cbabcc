// Every timing and built-in value the page keeps, in one place.
export const frontendConfig = {
  // The main view reloads the snapshot this often inside the application.
  snapshotPollMs: 3_500,
  // A toast removes itself after this long.
  toastDurationMs: 4_200,
  // How long a demo join request stays open after the page opened.
  demoRequestLifetimeMs: 60_000,
  // Hold times of the edge pulses; the native overlay hides a little later.
  clipboardPulseHoldMs: 1_100,
  connectionPulseHoldMs: 700,
  // Host of the built-in relay endpoint, shown when the relay address names none.
  defaultRelayHost: "relay.velmora.example",
} as const;
