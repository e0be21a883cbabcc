// What one "velmora://video-frame" costs the remote-view page: distinct 1920x1080 JPEGs of a
// desktop-like picture, delivered as the native host delivers events (JSON text parsed once),
// one at a time until each is painted, then a burst. Prints the figures; the only assertion is
// that the newest frame of the burst is the one shown.

import { expect, it } from "vitest";
import { demoSnapshot } from "../../src/bridge/demoData.ts";
import { browserSession, openPage } from "./harness.ts";

const session = browserSession({ width: 960, height: 540 });

const paced = 30;
const burst = 10;

function percentile(values: number[], share: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)]!;
}

it("a 1080p frame event: dispatch and paint cost, and the newest of a burst is shown", async () => {
  const snapshot = demoSnapshot();
  snapshot.runtime.videoLease = {
    id: "lease-1",
    viewerDeviceId: "v",
    targetDeviceId: "t",
    targetName: "Linux Workstation",
    active: true,
    fullscreen: true,
    fps: 0,
    latencyMs: null,
  };
  const opened = await openPage(session.context, `${session.server.origin}/index.html`, {
    label: "pip",
    results: { get_snapshot: { value: snapshot } },
  });
  session.problems = opened.problems;
  const page = opened.page;
  await page.locator(".pip-view").waitFor();
  await page.waitForFunction(() => (window as any).__mock.listenerCount("velmora://video-frame") === 1);

  // The event texts, made in the page: windows, title bars and lines of text over a gradient,
  // with one window moved per frame so that no two pictures are alike.
  const jpegBytes: number = await page.evaluate((count) => {
    const canvas = document.createElement("canvas");
    canvas.width = 1920;
    canvas.height = 1080;
    const context = canvas.getContext("2d")!;
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const words = ["remote", "view", "frame", "layout", "member", "group", "clipboard", "pointer", "display", "link"];
    const line = () => Array.from({ length: 6 + Math.floor(random() * 8) }, () => words[Math.floor(random() * words.length)]).join(" ");
    const texts: string[] = [];
    let bytes = 0;
    for (let index = 0; index < count; index++) {
      seed = 7;
      const gradient = context.createLinearGradient(0, 0, 1920, 1080);
      gradient.addColorStop(0, "#1d3557");
      gradient.addColorStop(1, "#457b9d");
      context.fillStyle = gradient;
      context.fillRect(0, 0, 1920, 1080);
      for (let window = 0; window < 5; window++) {
        const shift = window === 0 ? (index * 13) % 400 : 0;
        const [x, y, w, h] = [60 + window * 330 + shift, 50 + window * 150, 760, 520];
        context.fillStyle = `hsl(${window * 60}, 15%, 96%)`;
        context.fillRect(x, y, w, h);
        context.fillStyle = `hsl(${window * 60}, 45%, 40%)`;
        context.fillRect(x, y, w, 32);
        context.font = "15px sans-serif";
        context.fillStyle = "#222";
        for (let row = 0; row < 26; row++) context.fillText(line(), x + 14, y + 58 + row * 18);
      }
      context.fillStyle = "#111";
      context.fillRect(0, 1040, 1920, 40);
      context.fillStyle = "#eee";
      context.fillText(`frame ${index + 1}`, 1800, 1066);
      const jpeg = canvas.toDataURL("image/jpeg", 0.75).slice("data:image/jpeg;base64,".length);
      bytes += Math.floor((jpeg.length * 3) / 4);
      texts.push(
        JSON.stringify({
          leaseId: "lease-1",
          targetDeviceId: "t",
          frameId: index + 1,
          capturedAtMs: index + 1,
          width: 1920,
          height: 1080,
          jpegBase64: jpeg,
        }),
      );
    }
    Object.assign(window, { __frameTexts: texts });
    return bytes / count;
  }, paced + burst);
  const textBytes: number = await page.evaluate(() => (window as any).__frameTexts[0].length);

  const cdp = await session.context.newCDPSession(page);
  await cdp.send("Performance.enable");
  // Seconds the page's main thread has spent in tasks.
  const mainThread = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((metric) => metric.name === "TaskDuration")?.value ?? 0;
  };
  const before = await mainThread();

  // One event at a time: its dispatch (parse, check, hand-over to the image), then until the
  // frame is shown and the next animation frame has painted it.
  const timings: { dispatch: number; painted: number }[] = await page.evaluate(async (count) => {
    const mock = (window as any).__mock;
    const texts: string[] = (window as any).__frameTexts;
    const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
    const shown = () => document.querySelector(".pip-view__slot.is-visible")?.getAttribute("data-frame-id");
    const results: { dispatch: number; painted: number }[] = [];
    for (let index = 0; index < count; index++) {
      const started = performance.now();
      mock.dispatchText("velmora://video-frame", texts[index]);
      const dispatched = performance.now();
      for (let waits = 0; shown() !== String(index + 1); waits++) {
        if (waits > 600) throw new Error(`frame ${index + 1} was never shown`);
        await nextFrame();
      }
      await nextFrame();
      results.push({ dispatch: dispatched - started, painted: performance.now() - started });
    }
    return results;
  }, paced);
  const after = await mainThread();
  const taskMsPerEvent = ((after - before) * 1000) / paced;

  // A burst faster than any decode: the newest frame wins.
  const burstDispatch: number = await page.evaluate(
    ([first, count]) => {
      const mock = (window as any).__mock;
      const texts: string[] = (window as any).__frameTexts;
      const started = performance.now();
      for (let index = first; index < first + count; index++) mock.dispatchText("velmora://video-frame", texts[index]);
      return (performance.now() - started) / count;
    },
    [paced, burst] as const,
  );
  const last = String(paced + burst);
  await page.waitForFunction(
    (id) => document.querySelector(".pip-view__slot.is-visible")?.getAttribute("data-frame-id") === id,
    last,
  );
  expect(await page.locator(".pip-view__slot.is-visible").getAttribute("data-frame-id")).toBe(last);

  const dispatch = timings.map((timing) => timing.dispatch);
  const painted = timings.map((timing) => timing.painted);
  const ms = (value: number) => value.toFixed(2);
  console.log(
    `[ FIGURE ] pip frame event, 1920x1080 JPEG of ${Math.round(jpegBytes / 1024)} KB ` +
      `(event text ${Math.round(textBytes / 1024)} KB), ${paced} events one at a time: ` +
      `dispatch median ${ms(percentile(dispatch, 0.5))} ms, p99 ${ms(percentile(dispatch, 0.99))} ms; ` +
      `event to painted median ${ms(percentile(painted, 0.5))} ms, p99 ${ms(percentile(painted, 0.99))} ms; ` +
      `main-thread time ${ms(taskMsPerEvent)} ms per event; ` +
      `burst of ${burst}: dispatch ${ms(burstDispatch)} ms per event`,
  );
}, 180_000);
