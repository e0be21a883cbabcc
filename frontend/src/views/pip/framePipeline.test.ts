import { describe, expect, it } from "vitest";
import { FramePipeline, type FrameSlots, type SlotIndex } from "./framePipeline.ts";

// Slots whose decodes the test finishes one by one.
function scriptedSlots() {
  const decodes: { slot: SlotIndex; frameId: number; finish(ok?: boolean): Promise<void> }[] = [];
  const shown: number[] = [];
  const visible: (SlotIndex | null)[] = [];
  const slots: FrameSlots = {
    load(slot, source) {
      return new Promise<boolean>((resolve) => {
        decodes.push({
          slot,
          frameId: Number(source.slice(source.indexOf(",") + 1)),
          finish: async (ok = true) => {
            resolve(ok);
            await new Promise((next) => setTimeout(next, 0));
          },
        });
      });
    },
    show(slot, frameId) {
      visible.push(slot);
      if (slot !== null) shown.push(frameId);
    },
    clear() {},
  };
  const next = () => {
    const decode = decodes.shift();
    if (!decode) throw new Error("no decode is running");
    return decode;
  };
  return { slots, decodes, shown, visible, next };
}

const frame = (frameId: number, leaseId = "lease-1") => ({ leaseId, frameId, jpegBase64: String(frameId) });

describe("remote view frames", () => {
  it("frames 5, 7, 6 while 4 decodes: 4 is shown, 7 replaces 5, 6 is dropped, then 7", async () => {
    const h = scriptedSlots();
    const pipeline = new FramePipeline(h.slots);
    pipeline.setLease("lease-1");
    pipeline.offer(frame(4));
    pipeline.offer(frame(5));
    pipeline.offer(frame(7));
    pipeline.offer(frame(6));
    await h.next().finish();
    expect(h.shown).toEqual([4]);
    const seven = h.next();
    expect(seven.frameId).toBe(7);
    expect(seven.slot).toBe(1);
    await seven.finish();
    expect(h.shown).toEqual([4, 7]);
    expect(h.decodes).toHaveLength(0);
  });

  it("keeps showing newer frames while frames always arrive faster than one decode", async () => {
    const h = scriptedSlots();
    const pipeline = new FramePipeline(h.slots);
    pipeline.setLease("lease-1");
    let id = 1;
    pipeline.offer(frame(id));
    for (let round = 0; round < 50; round++) {
      pipeline.offer(frame(++id));
      pipeline.offer(frame(++id));
      await h.next().finish();
    }
    expect(h.shown.length).toBeGreaterThanOrEqual(50);
    expect(h.shown).toEqual([...h.shown].sort((a, b) => a - b));
    expect(new Set(h.shown).size).toBe(h.shown.length);
  });

  it("alternates the two slots, decoding into the one not shown", async () => {
    const h = scriptedSlots();
    const pipeline = new FramePipeline(h.slots);
    pipeline.setLease("lease-1");
    const slots: SlotIndex[] = [];
    for (const id of [1, 2, 3]) {
      pipeline.offer(frame(id));
      const decode = h.next();
      slots.push(decode.slot);
      await decode.finish();
    }
    expect(slots).toEqual([0, 1, 0]);
  });

  it("skips a picture that cannot be decoded and keeps the previous one", async () => {
    const h = scriptedSlots();
    const pipeline = new FramePipeline(h.slots);
    pipeline.setLease("lease-1");
    pipeline.offer(frame(1));
    await h.next().finish();
    pipeline.offer(frame(2));
    await h.next().finish(false);
    pipeline.offer(frame(3));
    const third = h.next();
    expect(third.slot).toBe(1);
    await third.finish();
    expect(h.shown).toEqual([1, 3]);
  });

  it("a new lease shows the waiting panel and ignores the old lease's late frames", async () => {
    const h = scriptedSlots();
    const pipeline = new FramePipeline(h.slots);
    pipeline.setLease("lease-1");
    pipeline.offer(frame(1));
    const old = h.next();
    expect(pipeline.setLease("lease-2")).toBe(true);
    expect(h.visible.at(-1)).toBeNull();
    pipeline.offer(frame(9, "lease-1"));
    pipeline.offer(frame(1, "lease-2"));
    await old.finish();
    expect(h.shown).toEqual([]);
    const fresh = h.next();
    expect(fresh.frameId).toBe(1);
    await fresh.finish();
    expect(h.shown).toEqual([1]);
    expect(pipeline.setLease("lease-2")).toBe(false);
  });

  it("drops frames that are not newer, and everything after closing", async () => {
    const h = scriptedSlots();
    const pipeline = new FramePipeline(h.slots);
    pipeline.offer(frame(1));
    expect(h.decodes).toHaveLength(0);
    pipeline.setLease("lease-1");
    pipeline.offer(frame(3));
    await h.next().finish();
    pipeline.offer(frame(3));
    pipeline.offer(frame(2));
    expect(h.decodes).toHaveLength(0);
    pipeline.offer(frame(4));
    const late = h.next();
    pipeline.close();
    await late.finish();
    pipeline.offer(frame(5));
    expect(h.shown).toEqual([3]);
    expect(h.decodes).toHaveLength(0);
  });
});
