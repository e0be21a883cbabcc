import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { demoSnapshot } from "../../bridge/demoData.ts";
import type { AppSnapshot } from "../../types/records.ts";
import { startSnapshotRefresh, type SnapshotRefreshOptions } from "./snapshotRefresh.ts";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function named(name: string): AppSnapshot {
  const snapshot = demoSnapshot();
  return { ...snapshot, device: { ...snapshot.device, name } };
}

// A page whose visibility the test sets.
class Visibility extends EventTarget {
  hidden = false;
  set(hidden: boolean) {
    this.hidden = hidden;
    this.dispatchEvent(new Event("visibilitychange"));
  }
}

// A scripted core: each load or recheck waits until the test settles it; every call is logged.
function harness(insideApp: boolean) {
  const calls: string[] = [];
  const loads: Deferred<AppSnapshot>[] = [];
  const rechecks: Deferred<unknown>[] = [];
  const listen = deferred<() => void>();
  const focus = new EventTarget();
  const visibility = new Visibility();
  let eventHandler: ((snapshot: AppSnapshot) => void) | undefined;
  const shown: string[] = [];
  const errors: string[] = [];
  const unlisten = vi.fn();

  const options: SnapshotRefreshOptions = {
    insideApp,
    loadSnapshot() {
      calls.push("load");
      const load = deferred<AppSnapshot>();
      loads.push(load);
      return load.promise;
    },
    recheckPermissions() {
      calls.push("recheck");
      const recheck = deferred<unknown>();
      rechecks.push(recheck);
      return recheck.promise;
    },
    listenSnapshot(handler) {
      eventHandler = handler;
      return listen.promise;
    },
    focusSource: focus,
    visibilitySource: visibility,
    onSnapshot: (snapshot) => shown.push(snapshot.device.name),
    onError: (message) => errors.push(message),
  };
  const stop = startSnapshotRefresh(options);
  return {
    calls,
    loads,
    rechecks,
    shown,
    errors,
    unlisten,
    stop,
    registerListener: () => listen.resolve(unlisten),
    emit: (snapshot: AppSnapshot) => eventHandler?.(snapshot),
    focus: () => focus.dispatchEvent(new Event("focus")),
    visibility,
  };
}

describe("snapshot refresh of the main view", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("loads once at start and shows the result", async () => {
    const h = harness(true);
    expect(h.calls).toEqual(["load"]);
    h.loads[0]!.resolve(named("first"));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.shown).toEqual(["first"]);
  });

  it.each([
    { insideApp: true, after: 3_499, loads: 1, reason: "no poll before the interval has passed" },
    { insideApp: true, after: 3_500, loads: 2, reason: "one poll per 3,500 ms" },
    { insideApp: true, after: 10_500, loads: 4, reason: "polls keep their rhythm" },
    { insideApp: false, after: 10_500, loads: 1, reason: "the page outside the application never polls" },
  ])("$reason", async ({ insideApp, after, loads }) => {
    const h = harness(insideApp);
    await vi.advanceTimersByTimeAsync(after);
    expect(h.calls.filter((call) => call === "load")).toHaveLength(loads);
  });

  it("polls only while the page is visible, and loads at once when it shows again", async () => {
    const h = harness(true);
    const loads = () => h.calls.filter((call) => call === "load").length;
    h.visibility.set(true);
    await vi.advanceTimersByTimeAsync(35_000);
    expect(loads()).toBe(1);
    h.visibility.set(false);
    expect(loads()).toBe(2);
    await vi.advanceTimersByTimeAsync(3_500);
    expect(loads()).toBe(3);
    // A second "visible" while already visible starts no second timer.
    h.visibility.set(false);
    await vi.advanceTimersByTimeAsync(3_500);
    expect(loads()).toBe(4);
  });

  it("rechecks permissions on focus and loads only once the recheck is answered", async () => {
    const h = harness(false);
    h.focus();
    expect(h.calls).toEqual(["load", "recheck"]);
    h.rechecks[0]!.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toEqual(["load", "recheck", "load"]);
  });

  it("still loads after a failed recheck and reports its text", async () => {
    const h = harness(false);
    h.focus();
    h.rechecks[0]!.reject("Complete system permissions before using Velmora");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toEqual(["load", "recheck", "load"]);
    expect(h.errors).toEqual(["Complete system permissions before using Velmora"]);
  });

  it("replaces the shown snapshot with each event, and results apply in the order they arrive", async () => {
    const h = harness(true);
    h.registerListener();
    await vi.advanceTimersByTimeAsync(3_500);
    h.emit(named("event 1"));
    h.loads[1]!.resolve(named("poll"));
    await vi.advanceTimersByTimeAsync(0);
    h.emit(named("event 2"));
    h.loads[0]!.resolve(named("start"));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.shown).toEqual(["event 1", "poll", "event 2", "start"]);
  });

  it("reports a failed load with its text and shows a later success", async () => {
    const h = harness(true);
    h.loads[0]!.reject(new Error("Velmora is still starting"));
    await vi.advanceTimersByTimeAsync(3_500);
    expect(h.errors).toEqual(["Velmora is still starting"]);
    expect(h.shown).toEqual([]);
    h.loads[1]!.resolve(named("later"));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.shown).toEqual(["later"]);
  });

  it("drops loads, failures and events that arrive after it stopped", async () => {
    const h = harness(true);
    h.registerListener();
    await vi.advanceTimersByTimeAsync(3_500);
    h.stop();
    h.loads[0]!.resolve(named("late"));
    h.loads[1]!.reject("late failure");
    h.emit(named("late event"));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.shown).toEqual([]);
    expect(h.errors).toEqual([]);
  });

  it("stopping ends the timer, the focus handler and the event listener", async () => {
    const h = harness(true);
    h.registerListener();
    await vi.advanceTimersByTimeAsync(0);
    h.stop();
    expect(h.unlisten).toHaveBeenCalledTimes(1);
    h.focus();
    h.visibility.set(true);
    h.visibility.set(false);
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.calls).toEqual(["load"]);
  });

  it("removes a listener whose registration finishes after it stopped", async () => {
    const h = harness(true);
    h.stop();
    expect(h.unlisten).not.toHaveBeenCalled();
    h.registerListener();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.unlisten).toHaveBeenCalledTimes(1);
  });
});
