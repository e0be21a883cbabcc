import { describe, expect, it } from "vitest";
import { countdownText, secondsLeft } from "./requestCountdown.ts";

describe("request countdown", () => {
  it.each([
    { left: 60_000, seconds: 60, text: "1:00" },
    { left: 59_001, seconds: 60, text: "1:00" },
    { left: 59_000, seconds: 59, text: "59 s" },
    { left: 65_000, seconds: 65, text: "1:05" },
    { left: 600_000, seconds: 600, text: "10:00" },
    { left: 1, seconds: 1, text: "1 s" },
    { left: 0, seconds: 0, text: "0 s" },
    { left: -5_000, seconds: 0, text: "0 s" },
  ])("$left ms left reads $text", ({ left, seconds, text }) => {
    const now = Date.UTC(2025, 11, 15, 12, 0, 0);
    expect(secondsLeft(now + left, now)).toBe(seconds);
    expect(countdownText(secondsLeft(now + left, now))).toBe(text);
  });
});
