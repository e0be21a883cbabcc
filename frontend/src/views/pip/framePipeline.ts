// The remote view's frames: at most one undecoded frame waits, one decodes at a time into the
// slot that is not shown, and a decoded frame replaces the shown one in one step. A decoded
// frame is shown whenever it is newer than the shown one, even if a newer one is already
// waiting: otherwise frames that arrive faster than one decode would never be shown at all.

import type { VideoFrameEvent } from "../../types/records.ts";

export type SlotIndex = 0 | 1;

export interface FrameSlots {
  // Puts the picture into the slot and resolves once it is decoded: false when it cannot be
  // shown (no pixels), true otherwise.
  load(slot: SlotIndex, source: string): Promise<boolean>;
  // Shows the slot (and hides the other) in one step, or nothing (waiting).
  show(slot: SlotIndex | null, frameId: number): void;
  // Removes the pictures from both slots.
  clear(): void;
}

type Frame = Pick<VideoFrameEvent, "leaseId" | "frameId" | "jpegBase64">;

export class FramePipeline {
  private leaseId: string | null = null;
  private epoch = 0;
  private open = true;
  private decoding = false;
  private pending: Frame | null = null;
  private visibleSlot: SlotIndex | null = null;
  private shown = 0;

  constructor(private readonly slots: FrameSlots) {}

  get shownFrameId(): number {
    return this.shown;
  }

  // A lease of another id starts again from the waiting panel; answers whether it did.
  setLease(id: string | null): boolean {
    if (id === this.leaseId) return false;
    this.leaseId = id;
    this.reset();
    return true;
  }

  offer(frame: Frame): void {
    if (!this.open || frame.leaseId !== this.leaseId) return;
    const newest = Math.max(this.shown, this.pending?.frameId ?? 0);
    if (frame.frameId <= newest) return;
    this.pending = frame;
    void this.run();
  }

  close(): void {
    this.open = false;
    this.epoch += 1;
    this.pending = null;
  }

  private reset(): void {
    this.epoch += 1;
    this.shown = 0;
    this.pending = null;
    this.visibleSlot = null;
    this.slots.show(null, 0);
    this.slots.clear();
  }

  private async run(): Promise<void> {
    if (this.decoding) return;
    this.decoding = true;
    const epoch = this.epoch;
    try {
      while (this.open && epoch === this.epoch) {
        const frame = this.pending;
        this.pending = null;
        if (frame === null || frame.leaseId !== this.leaseId) break;
        const target: SlotIndex = this.visibleSlot === 0 ? 1 : 0;
        const decoded = await this.slots.load(target, `data:image/jpeg;base64,${frame.jpegBase64}`);
        if (!this.open || epoch !== this.epoch || frame.leaseId !== this.leaseId) break;
        if (!decoded || frame.frameId <= this.shown) continue;
        this.shown = frame.frameId;
        this.visibleSlot = target;
        this.slots.show(target, frame.frameId);
      }
    } finally {
      this.decoding = false;
    }
    // A frame of a newer lease may have arrived while an old decode finished.
    if (this.open && this.pending !== null) void this.run();
  }
}
