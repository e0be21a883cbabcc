import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createToastController, type Toast } from "./toastController.ts";

describe("toast", () => {
  let shown: Toast | null;
  const controller = () => createToastController((toast) => (shown = toast), { now: Date.now });

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    shown = null;
  });
  afterEach(() => vi.useRealTimers());

  it("shows a toast stamped with its creation time and removes it after 4,200 ms", () => {
    const toasts = controller();
    toasts.show("Request sent to Studio PC", "success");
    expect(shown).toEqual({ id: 1_000_000, message: "Request sent to Studio PC", type: "success" });
    vi.advanceTimersByTime(4_199);
    expect(shown).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();
  });

  it("lets a second toast 1 s later replace the first and stay its own 4,200 ms", () => {
    const toasts = controller();
    toasts.show("first", "success");
    vi.advanceTimersByTime(1_000);
    toasts.show("second", "error");
    expect(shown).toEqual({ id: 1_001_000, message: "second", type: "error" });
    // The first toast's timer would have fired here.
    vi.advanceTimersByTime(3_200);
    expect(shown?.message).toBe("second");
    vi.advanceTimersByTime(999);
    expect(shown?.message).toBe("second");
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();
  });

  it("dismisses at once, and the cancelled timer does not remove a later toast", () => {
    const toasts = controller();
    toasts.show("first", "error");
    vi.advanceTimersByTime(2_000);
    toasts.dismiss();
    expect(shown).toBeNull();
    vi.advanceTimersByTime(1_000);
    toasts.show("second", "success");
    vi.advanceTimersByTime(1_200);
    expect(shown?.message).toBe("second");
  });

  it("leaves no timer behind when disposed", () => {
    const toasts = controller();
    toasts.show("first", "success");
    toasts.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});
