// The time a join request has left, as the card shows it beside "Expires shortly".

// Whole seconds left until `expiresAtMs`, rounded up so that the last second reads 1, never 0
// while the request still stands; 0 once it has passed.
export function secondsLeft(expiresAtMs: number, nowMs: number): number {
  return Math.max(0, Math.ceil((expiresAtMs - nowMs) / 1000));
}

// "42 s" under a minute, else minutes and seconds ("1:05").
export function countdownText(seconds: number): string {
  if (seconds < 60) return `${seconds} s`;
  const rest = seconds % 60;
  return `${Math.floor(seconds / 60)}:${rest < 10 ? "0" : ""}${rest}`;
}
