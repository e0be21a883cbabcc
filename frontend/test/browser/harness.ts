// What the browser tests share: the built page served on loopback with the program's content
// security policy, Debian's Chromium kept off the network, a mocked native bridge and a check
// that a screenshot is not blank.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

export const distDirectory =
  process.env["VELMORA_DIST_DIR"] ?? fileURLToPath(new URL("../../dist/", import.meta.url));

// The policy the program serves the page under.
export const contentSecurityPolicy =
  "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; " +
  "connect-src ipc: http://ipc.localhost; font-src 'self' data:";

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

export interface PageServer {
  origin: string;
  close(): Promise<void>;
}

export async function servePage(): Promise<PageServer> {
  if (!existsSync(join(distDirectory, "index.html"))) {
    throw new Error(`no built page in ${distDirectory}: run "npm run build" first (or set VELMORA_DIST_DIR)`);
  }
  const root = normalize(distDirectory + sep);
  const server: Server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    // Browsers ask for an icon the page does not have; answering keeps the console clean.
    if (path === "/favicon.ico") {
      response.writeHead(204).end();
      return;
    }
    const file = normalize(join(root, path === "/" ? "index.html" : decodeURIComponent(path)));
    const type = contentTypes[extname(file)];
    if (!file.startsWith(root) || type === undefined || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": type,
      "Content-Security-Policy": contentSecurityPolicy,
      "Cache-Control": "no-store",
    });
    response.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

// Playwright gives every launch a fresh, empty profile; the flags keep Chromium from reaching
// for Google's services, which this machine's closed network refuses.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env["VELMORA_CHROMIUM"] ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export interface MockResult {
  value?: unknown;
  error?: string;
  // Keeps the command unanswered until the test settles it.
  hold?: boolean;
}

export interface MockBridgeConfig {
  label: string;
  results: Record<string, MockResult>;
}

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  // How many handlers each event had when the command was sent.
  listeners: Record<string, number>;
}

// Runs in the page before its own script: the same shape as the bridge the native host injects.
function installMockBridge(config: MockBridgeConfig): void {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const counts = () => Object.fromEntries([...listeners].map(([event, handlers]) => [event, handlers.size]));
  const mock = {
    calls: [] as RecordedCall[],
    results: config.results,
    held: [] as { command: string; settle(result: { value?: unknown; error?: string }): void }[],
    emit(event: string, payload: unknown) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(structuredClone(payload));
    },
    // As the native host delivers an event: its JSON text, parsed once for every handler.
    dispatchText(event: string, text: string) {
      const handlers = [...(listeners.get(event) ?? [])];
      if (handlers.length === 0) return;
      const value = JSON.parse(text);
      for (const handler of handlers) handler(value);
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
  Object.assign(window, { __mock: mock });
  Object.assign(window, {
    __VELMORA_BRIDGE__: {
      label: config.label,
      invoke(command: string, args: Record<string, unknown>) {
        mock.calls.push({ command, args: JSON.parse(JSON.stringify(args)), listeners: counts() });
        const result = mock.results[command];
        if (result === undefined) return Promise.reject(`Command ${command} not found`);
        if (result.hold) {
          return new Promise((resolve, reject) => {
            mock.held.push({
              command,
              settle: (answer) => (answer.error !== undefined ? reject(answer.error) : resolve(answer.value ?? null)),
            });
          });
        }
        if (result.error !== undefined) return Promise.reject(result.error);
        return Promise.resolve(structuredClone(result.value ?? null));
      },
      listen(event: string, handler: (payload: unknown) => void) {
        const handlers = listeners.get(event) ?? new Set();
        handlers.add(handler);
        listeners.set(event, handlers);
        return Promise.resolve(() => handlers.delete(handler));
      },
    },
  });
}

// A page with the mocked bridge and a log of every page error and console error.
export async function openPage(
  context: BrowserContext,
  url: string,
  bridge?: MockBridgeConfig,
  beforeLoad?: (page: Page) => Promise<void>,
): Promise<{ page: Page; problems: string[] }> {
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  if (bridge) await page.addInitScript(installMockBridge, bridge);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(url);
  return { page, problems };
}

export function recordedCalls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (window as unknown as { __mock: { calls: RecordedCall[] } }).__mock.calls);
}

export function commandsSent(page: Page): Promise<string[]> {
  return recordedCalls(page).then((calls) => calls.map((call) => call.command));
}

export function emitEvent(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([name, detail]) => (window as unknown as { __mock: { emit(e: string, p: unknown): void } }).__mock.emit(name, detail),
    [event, payload] as const,
  );
}

export function setResult(page: Page, command: string, result: MockResult): Promise<void> {
  return page.evaluate(
    ([name, value]) => {
      (window as unknown as { __mock: { results: Record<string, MockResult> } }).__mock.results[name] = value;
    },
    [command, result] as const,
  );
}

// Answers the oldest held call of the command.
export async function settleHeld(page: Page, command: string, answer: { value?: unknown; error?: string }): Promise<void> {
  await page.waitForFunction(
    (name) => (window as any).__mock.held.some((call: { command: string }) => call.command === name),
    command,
  );
  await page.evaluate(
    ([name, result]) => {
      const held = (window as any).__mock.held as { command: string; settle(result: unknown): void }[];
      const index = held.findIndex((call) => call.command === name);
      held.splice(index, 1)[0]!.settle(result);
    },
    [command, answer] as const,
  );
}

// Waits until the page has sent the command `count` times and gives the arguments of the last.
export async function sentArguments(page: Page, command: string, count = 1): Promise<Record<string, unknown>> {
  await page.waitForFunction(
    ([name, times]) => (window as any).__mock.calls.filter((call: { command: string }) => call.command === name).length >= times,
    [command, count] as const,
  );
  const calls = (await recordedCalls(page)).filter((call) => call.command === command);
  return calls[count - 1]!.args;
}

export interface PixelStatistics {
  width: number;
  height: number;
  distinctColours: number;
  // Share of pixels that differ from the most common colour (the background).
  foregroundShare: number;
}

// Reads the 8-bit RGB or RGBA, non-interlaced PNG that Chromium's screenshots are.
export function pixelStatistics(png: Buffer): PixelStatistics {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data: Buffer[] = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [bitDepth, colourType, , , interlace] = [body[8], body[9], body[10], body[11], body[12]];
      if (bitDepth !== 8 || interlace !== 0 || (colourType !== 2 && colourType !== 6)) {
        throw new Error(`unexpected PNG layout: depth ${bitDepth}, colour type ${colourType}, interlace ${interlace}`);
      }
      channels = colourType === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x]!;
      const left = x >= channels ? pixels[y * stride + x - channels]! : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x]! : 0;
      const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels]! : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - upLeft;
        const [a, b, c] = [Math.abs(estimate - left), Math.abs(estimate - up), Math.abs(estimate - upLeft)];
        predictor = a <= b && a <= c ? left : b <= c ? up : upLeft;
      }
      pixels[y * stride + x] = (value + predictor) & 0xff;
    }
  }
  const histogram = new Map<number, number>();
  for (let index = 0; index < pixels.length; index += channels) {
    // Opacity counts as part of the colour: a transparent window's glow is white at many alphas.
    const alpha = channels === 4 ? pixels[index + 3]! : 255;
    const colour = alpha * 0x1000000 + ((pixels[index]! << 16) | (pixels[index + 1]! << 8) | pixels[index + 2]!);
    histogram.set(colour, (histogram.get(colour) ?? 0) + 1);
  }
  const background = Math.max(...histogram.values());
  const total = width * height;
  return { width, height, distinctColours: histogram.size, foregroundShare: (total - background) / total };
}

// Screenshots are kept for review under the front end's ignored test-artifacts folder, or where
// VELMORA_SCREENSHOT_DIR points.
export const screenshotDirectory =
  process.env["VELMORA_SCREENSHOT_DIR"] ?? fileURLToPath(new URL("../../test-artifacts/screenshots/", import.meta.url));

export function keepScreenshot(name: string, png: Buffer): PixelStatistics {
  mkdirSync(screenshotDirectory, { recursive: true });
  writeFileSync(join(screenshotDirectory, `${name}.png`), png);
  return pixelStatistics(png);
}

export interface BrowserSession {
  server: PageServer;
  browser: Browser;
  context: BrowserContext;
  // What the test's page reported: every page must run without script errors or policy violations.
  problems: string[];
}

// One page server and browser for the file, a fresh context of `viewport` for each test.
export function browserSession(viewport: { width: number; height: number }): BrowserSession {
  const session = { problems: [] as string[] } as BrowserSession;
  beforeAll(async () => {
    [session.server, session.browser] = await Promise.all([servePage(), launchBrowser()]);
  });
  afterAll(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  beforeEach(async () => {
    session.context = await session.browser.newContext({ viewport });
    session.problems = [];
  });
  afterEach(async () => {
    await session.context.close();
    expect(session.problems).toEqual([]);
  });
  return session;
}

export interface LaidOutRoot {
  nodeName: string;
}

// The roots of every layout the page ran while `action` did its work, from the browser's own
// timeline: a box that lays out on its own is a root, a change that reaches the page is "#document".
export async function layoutRootsDuring(context: BrowserContext, page: Page, action: () => Promise<void>): Promise<LaidOutRoot[]> {
  const cdp = await context.newCDPSession(page);
  const events: { name: string; args?: { endData?: { layoutRoots?: LaidOutRoot[] } } }[] = [];
  cdp.on("Tracing.dataCollected", (data) => events.push(...(data.value as unknown as typeof events)));
  const complete = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
  await cdp.send("Tracing.start", { categories: "devtools.timeline", transferMode: "ReportEvents" });
  try {
    await action();
  } finally {
    await cdp.send("Tracing.end");
    await complete;
    await cdp.detach();
  }
  return events.filter((event) => event.name === "Layout").flatMap((event) => event.args?.endData?.layoutRoots ?? []);
}
