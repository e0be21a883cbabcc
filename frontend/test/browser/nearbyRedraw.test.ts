// What a sighting that changes only a nearby computer's latency redraws: the page is drawn in
// software, so the row keeps its elements and takes the new text, and the browser lays out that
// one detail line, not the page around it.

import { expect, it } from "vitest";
import { demoSnapshotWithoutGroup } from "../../src/bridge/demoData.ts";
import { browserSession, emitEvent, layoutRootsDuring, openPage } from "./harness.ts";

const session = browserSession({ width: 1000, height: 680 });

it("a new latency changes the detail text of its row and lays out that line alone", async () => {
  const snapshot = demoSnapshotWithoutGroup();
  const opened = await openPage(session.context, `${session.server.origin}/index.html`, {
    label: "main",
    results: { get_snapshot: { value: snapshot }, recheck_permissions: { value: null } },
  });
  session.problems = opened.problems;
  const page = opened.page;
  const detail = page.locator(".nearby-card--device .nearby-card__detail");
  await expect.poll(() => detail.textContent()).toBe("macOS · 4 ms · Ready");

  await page.evaluate(() => {
    const row = document.querySelector(".nearby-card--device")!.closest("li")!;
    const changes: string[] = [];
    new MutationObserver((records) => {
      for (const record of records) {
        const target = record.target.nodeType === Node.TEXT_NODE ? record.target.parentElement! : (record.target as Element);
        changes.push(`${record.type} ${target.className}`);
      }
    }).observe(document.getElementById("root")!, { subtree: true, childList: true, attributes: true, characterData: true });
    Object.assign(window, { __row: row, __changes: changes });
  });

  const sighted = structuredClone(snapshot);
  sighted.nearbyDevices.find((device) => !device.groupId)!.latencyMs = 9;
  const roots = await layoutRootsDuring(session.context, page, async () => {
    await emitEvent(page, "velmora://snapshot", sighted);
    await expect.poll(() => detail.textContent()).toBe("macOS · 9 ms · Ready");
    // The text is in; its layout runs before the next frame, or now when the page is asked.
    await page.evaluate(() => document.documentElement.getBoundingClientRect());
  });

  const { changes, sameRow } = await page.evaluate(() => {
    const seen = window as unknown as { __row: Element; __changes: string[] };
    return { changes: seen.__changes, sameRow: seen.__row.isConnected && seen.__row.contains(document.querySelector(".nearby-card--device")) };
  });
  expect(sameRow).toBe(true);
  expect(changes).toEqual(["characterData nearby-card__detail"]);
  expect(new Set(roots.map((root) => root.nodeName))).toEqual(new Set(["SPAN class='nearby-card__detail'"]));
});
