import { describe, expect, it } from "vitest";
import { watchIdleMotion } from "./idleMotion.ts";

function fakeSources() {
  const listeners = new Map<string, () => void>();
  const classes = new Set<string>();
  const state = { hidden: false, focused: true };
  const target = {
    addEventListener: (type: string, listener: () => void) => listeners.set(type, listener),
    removeEventListener: (type: string) => listeners.delete(type),
  };
  const sources = {
    document: {
      get hidden() {
        return state.hidden;
      },
      hasFocus: () => state.focused,
      ...target,
      documentElement: { classList: { toggle: (name: string, on?: boolean) => (on ? classes.add(name) : classes.delete(name), !!on) } },
    },
    window: target,
  };
  return { sources: sources as never, listeners, classes, state };
}

describe("idle motion", () => {
  it("pauses while hidden or unfocused and resumes when shown and focused", () => {
    const { sources, listeners, classes, state } = fakeSources();
    const stop = watchIdleMotion(sources);
    expect(classes.has("is-idle")).toBe(false);
    state.focused = false;
    listeners.get("blur")!();
    expect(classes.has("is-idle")).toBe(true);
    state.focused = true;
    listeners.get("focus")!();
    expect(classes.has("is-idle")).toBe(false);
    state.hidden = true;
    listeners.get("visibilitychange")!();
    expect(classes.has("is-idle")).toBe(true);
    stop();
    expect(listeners.size).toBe(0);
  });
});
