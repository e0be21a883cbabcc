// The layout editor at the main window's smallest inner size: a tile's name and second line are
// read whole, with room to spare for the desktop's web view drawing the same font a little wider.

import { expect, it } from "vitest";
import { demoSnapshot } from "../../src/bridge/demoData.ts";
import { browserSession, openPage } from "./harness.ts";

const session = browserSession({ width: 640, height: 460 });

// The share of a label's width kept free.
const spare = 0.05;

it.each([
  { names: ["Laptop", "Studio PC", "Workstation"], paused: false },
  { names: ["MacBook Air", "This desk", "Lab box"], paused: true },
])("tiles of $names read whole at 640 x 460 (paused: $paused)", async ({ names, paused }) => {
  const snapshot = demoSnapshot();
  snapshot.group!.members.forEach((member, index) => (member.name = names[index]!));
  snapshot.device.name = names[0]!;
  snapshot.settings.sharingPaused = paused;
  const opened = await openPage(session.context, `${session.server.origin}/index.html`, {
    label: "main",
    results: { get_snapshot: { value: snapshot } },
  });
  session.problems = opened.problems;
  await opened.page.locator(".layout-tile__name").first().waitFor();
  const labels = await opened.page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>(".layout-tile__name, .layout-tile__line, .layout-tile__display")).map(
      (label) => {
        const screen = label.closest<HTMLElement>(".layout-tile__screen")!;
        const style = getComputedStyle(screen);
        const box = screen.getBoundingClientRect();
        const text = label.getBoundingClientRect();
        const inset = (side: string) => parseFloat(style.getPropertyValue(`border-${side}-width`)) + parseFloat(style.getPropertyValue(`padding-${side}`));
        return {
          text: label.textContent ?? "",
          needed: label.scrollWidth,
          room: box.width - inset("left") - inset("right"),
          top: text.top - box.top - inset("top"),
          bottom: box.bottom - inset("bottom") - text.bottom,
        };
      },
    ),
  );
  expect(labels.map((label) => label.text).sort()).toEqual(
    expect.arrayContaining([...names, "This computer"].filter((text) => !paused || text !== "This computer").sort()),
  );
  for (const label of labels) {
    expect(label.needed * (1 + spare), `${label.text}: ${label.needed} of ${label.room} px`).toBeLessThanOrEqual(label.room);
    expect(Math.min(label.top, label.bottom), `${label.text} cut at the top or bottom`).toBeGreaterThanOrEqual(0);
  }
});
