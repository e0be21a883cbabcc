import { describe, expect, it } from "vitest";
import type { DisplayInfo, LayoutNode } from "../../../types/records.ts";
import {
  cellsAround,
  displaysOf,
  dragCandidate,
  fitsLayout,
  keyMovedLayout,
  nodeCells,
  pathLabel,
  placeNode,
  resetLayout,
  spiralCells,
} from "./layout.ts";

const display = (id: string, offsetX: number, offsetY: number, primary = false): DisplayInfo => ({
  id,
  name: id,
  offsetX,
  offsetY,
  width: 1920,
  height: 1080,
  primary,
});

const single = (deviceId: string, x: number, y: number): LayoutNode => ({
  deviceId,
  x,
  y,
  width: 1,
  height: 1,
  displays: [display("d", 0, 0, true)],
});

const members = (count: number) => Array.from({ length: count }, (_, index) => ({ id: `m${index}` }));
const at = (nodes: LayoutNode[]) => nodes.map((node) => [node.deviceId, node.x, node.y]);

describe("layout cells", () => {
  it("the spiral holds every cell of the grid once, the centre first", () => {
    expect(new Set(spiralCells.map((cell) => `${cell.x},${cell.y}`)).size).toBe(25);
    expect(spiralCells[0]).toEqual({ x: 2, y: 2 });
    expect(spiralCells[24]).toEqual({ x: 0, y: 4 });
  });

  it("a node without displays has the default one", () => {
    expect(displaysOf({ ...single("a", 0, 0), displays: [] })).toEqual([
      { id: "display-1", name: "Main display", offsetX: 0, offsetY: 0, width: 1920, height: 1080, primary: true },
    ]);
    expect(displaysOf(undefined)).toHaveLength(1);
  });

  it("cells are the displays' offsets from the top-left display", () => {
    const node: LayoutNode = {
      deviceId: "a",
      x: 1,
      y: 1,
      width: 2,
      height: 2,
      displays: [display("left", -1, 0), display("main", 0, 0, true), display("below", 0, 1)],
    };
    expect(nodeCells(node)).toEqual([
      { x: 1, y: 1 },
      { x: 2, y: 1 },
      { x: 2, y: 2 },
    ]);
  });

  it.each([
    { node: single("a", 4, 4), layout: [], fits: true, reason: "the last cell" },
    { node: single("a", 5, 0), layout: [], fits: false, reason: "past the right edge" },
    { node: single("a", -1, 0), layout: [], fits: false, reason: "past the left edge" },
    { node: { ...single("a", 4, 0), width: 2 }, layout: [], fits: false, reason: "two wide at the last column" },
    { node: single("a", 1, 1), layout: [single("b", 1, 1)], fits: false, reason: "on another computer" },
    { node: single("a", 1, 1), layout: [single("a", 1, 1)], fits: true, reason: "its own old place does not count" },
    {
      node: { ...single("a", 1, 1), width: 2, height: 2, displays: [display("x", 0, 0, true), display("y", 1, 1)] },
      layout: [single("b", 2, 1)],
      fits: true,
      reason: "only display cells are taken, not the whole box",
    },
  ])("fits: $reason", ({ node, layout, fits }) => {
    expect(fitsLayout(node, layout)).toBe(fits);
  });

  it.each([
    { displays: [display("d", 0, 0, true)], cell: [2, 2], expected: { x: 2, y: 2, width: 1, height: 1 } },
    {
      displays: [display("left", -1, 0), display("main", 0, 0, true)],
      cell: [2, 2],
      expected: { x: 1, y: 2, width: 2, height: 1 },
    },
    { displays: [display("left", -1, 0), display("main", 0, 0, true)], cell: [0, 2], expected: null },
    { displays: [display("a", 0, 0), display("b", 0, 1)], cell: [3, 3], expected: { x: 3, y: 3, width: 1, height: 2 } },
    { displays: [display("a", 0, 0), display("b", 0, 1)], cell: [3, 4], expected: null },
  ])("places the primary display (else the first) on $cell", ({ displays, cell, expected }) => {
    const node = placeNode("a", displays, cell[0]!, cell[1]!);
    if (expected === null) expect(node).toBeNull();
    else expect(node).toMatchObject({ deviceId: "a", ...expected, displays });
  });

  it.each([
    ["lan", "LAN"],
    ["relay", "Encrypted relay"],
    ["direct-internet", "Direct Internet"],
    ["offline", null],
    [undefined, null],
  ] as const)("the path %s reads %s", (path, label) => {
    expect(pathLabel(path)).toBe(label);
  });
});

describe("reset", () => {
  it("puts a single member with one display at the centre, 1 by 1", () => {
    expect(resetLayout(members(1), [])).toEqual([
      { deviceId: "m0", x: 2, y: 2, width: 1, height: 1, displays: [displaysOf(null)[0]] },
    ]);
  });

  it("stands a two-display member's primary display on its anchor, the other to its left", () => {
    const layout: LayoutNode[] = [
      { deviceId: "m0", x: 0, y: 0, width: 2, height: 1, displays: [display("left", -1, 0), display("main", 0, 0, true)] },
    ];
    const [node] = resetLayout(members(1), layout);
    expect(node).toMatchObject({ x: 1, y: 2, width: 2, height: 1 });
    expect(nodeCells(node!)).toEqual([
      { x: 1, y: 2 },
      { x: 2, y: 2 },
    ]);
  });

  it("tries the cells at distance 1 around (3,2) by row, then column", () => {
    expect(cellsAround({ x: 3, y: 2 }).slice(0, 5)).toEqual([
      { x: 3, y: 2 },
      { x: 3, y: 1 },
      { x: 2, y: 2 },
      { x: 4, y: 2 },
      { x: 3, y: 3 },
    ]);
    // The first member is two wide and covers the second one's anchor (3,2).
    const wide: LayoutNode = {
      deviceId: "m0",
      x: 0,
      y: 0,
      width: 2,
      height: 1,
      displays: [display("main", 0, 0, true), display("right", 1, 0)],
    };
    expect(at(resetLayout(members(2), [wide]))).toEqual([
      ["m0", 2, 2],
      ["m1", 3, 1],
    ]);
  });

  it("keeps the members' order and spreads them along the spiral", () => {
    expect(at(resetLayout(members(5), []))).toEqual([
      ["m0", 2, 2],
      ["m1", 3, 2],
      ["m2", 1, 2],
      ["m3", 2, 1],
      ["m4", 2, 3],
    ]);
  });

  it("from the 25th member on uses (0,4) as the anchor and fills the grid", () => {
    const result = resetLayout(members(25), []);
    expect(result).toHaveLength(25);
    expect(new Set(result.map((node) => `${node.x},${node.y}`)).size).toBe(25);
    expect(at(result)[24]).toEqual(["m24", 0, 4]);
  });

  it("changes nothing when a member finds no room", () => {
    const layout = [single("m0", 0, 0)];
    expect(resetLayout(members(26), layout)).toEqual(layout);
    const tooWide: LayoutNode = {
      deviceId: "m0",
      x: 0,
      y: 0,
      width: 1,
      height: 1,
      displays: Array.from({ length: 6 }, (_, index) => display(`d${index}`, index, 0, index === 0)),
    };
    expect(resetLayout(members(1), [tooWide])).toEqual([tooWide]);
  });
});

describe("drag candidate", () => {
  const wide: LayoutNode = { ...single("a", 1, 1), width: 2 };
  it.each([
    { dx: 5, dy: 0, expected: [3, 1], reason: "a 2-wide node stops at x = 3" },
    { dx: -9, dy: -9, expected: [0, 0], reason: "the top-left corner" },
    { dx: 0, dy: 9, expected: [1, 4], reason: "the bottom row" },
    { dx: 1, dy: 1, expected: [2, 2], reason: "inside the grid it follows the pointer" },
  ])("$reason", ({ dx, dy, expected }) => {
    const candidate = dragCandidate(wide, { x: 1, y: 1 }, dx, dy);
    expect([candidate.x, candidate.y]).toEqual(expected);
  });
});

describe("arrow keys move a computer one cell", () => {
  const layout = [single("a", 1, 1), single("b", 2, 1), single("c", 0, 0)];
  it.each([
    { key: "ArrowDown", id: "a", to: { x: 1, y: 2 } },
    { key: "ArrowLeft", id: "a", to: { x: 0, y: 1 } },
    { key: "ArrowUp", id: "b", to: { x: 2, y: 0 } },
    { key: "ArrowRight", id: "a", to: null, reason: "another computer is there" },
    { key: "ArrowLeft", id: "c", to: null, reason: "the grid's edge" },
    { key: "ArrowUp", id: "c", to: null, reason: "the grid's edge" },
    { key: "Enter", id: "a", to: null, reason: "not an arrow" },
    { key: "ArrowDown", id: "missing", to: null, reason: "no such computer" },
  ])("$key on $id", ({ key, id, to }) => {
    const moved = keyMovedLayout(layout, id, key);
    if (to === null) {
      expect(moved).toBeNull();
      return;
    }
    expect(moved!.find((node) => node.deviceId === id)).toMatchObject(to);
    expect(moved!.filter((node) => node.deviceId !== id)).toEqual(layout.filter((node) => node.deviceId !== id));
  });
});
