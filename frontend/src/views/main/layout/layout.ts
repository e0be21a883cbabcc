// The layout editor's arithmetic on the 5 by 5 desk grid: where a computer's displays stand,
// whether a node fits among the others, and the automatic arrangement around the centre.
// The core repairs saved layouts with its own slot search and a different tie-break; the two
// are kept apart on purpose, since the core only checks what the page sends.

import type { ConnectionPath, DisplayInfo, GroupMember, LayoutNode } from "../../../types/records.ts";

export const gridSize = 5;

export interface Cell {
  x: number;
  y: number;
}

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export const defaultDisplay: Readonly<DisplayInfo> = Object.freeze({
  id: "display-1",
  name: "Main display",
  offsetX: 0,
  offsetY: 0,
  width: 1920,
  height: 1080,
  primary: true,
});

// The 25 cells from the centre outwards; the core's placement uses the same table.
export const spiralCells: readonly Cell[] = [
  [2, 2], [3, 2], [1, 2], [2, 1], [2, 3], [4, 2], [0, 2], [3, 1], [3, 3], [1, 1], [1, 3], [2, 0], [2, 4],
  [4, 1], [4, 3], [0, 1], [0, 3], [3, 0], [3, 4], [1, 0], [1, 4], [4, 0], [4, 4], [0, 0], [0, 4],
].map(([x, y]) => ({ x: x!, y: y! }));

export function displaysOf(node: LayoutNode | null | undefined): DisplayInfo[] {
  return node && node.displays.length > 0 ? node.displays : [{ ...defaultDisplay }];
}

export function displayBounds(displays: readonly DisplayInfo[]): Bounds {
  const xs = displays.map((display) => display.offsetX);
  const ys = displays.map((display) => display.offsetY);
  return { minX: Math.min(...xs), minY: Math.min(...ys), maxX: Math.max(...xs), maxY: Math.max(...ys) };
}

export function nodeCells(node: LayoutNode): Cell[] {
  const displays = displaysOf(node);
  const { minX, minY } = displayBounds(displays);
  return displays.map((display) => ({ x: node.x + display.offsetX - minX, y: node.y + display.offsetY - minY }));
}

function insideGrid(node: Pick<LayoutNode, "x" | "y" | "width" | "height">): boolean {
  return node.x >= 0 && node.y >= 0 && node.x + node.width <= gridSize && node.y + node.height <= gridSize;
}

export function fitsLayout(node: LayoutNode, layout: readonly LayoutNode[]): boolean {
  if (!insideGrid(node)) return false;
  const taken = new Set(
    layout
      .filter((other) => other.deviceId !== node.deviceId)
      .flatMap(nodeCells)
      .map((cell) => `${cell.x},${cell.y}`),
  );
  return nodeCells(node).every((cell) => !taken.has(`${cell.x},${cell.y}`));
}

// A node whose primary display (the first one when none is primary) stands on the cell, or
// null when such a node would leave the grid.
export function placeNode(deviceId: string, displays: readonly DisplayInfo[], cellX: number, cellY: number): LayoutNode | null {
  const shown = displays.length > 0 ? [...displays] : [{ ...defaultDisplay }];
  const primary = shown.find((display) => display.primary) ?? shown[0]!;
  const { minX, minY, maxX, maxY } = displayBounds(shown);
  const node: LayoutNode = {
    deviceId,
    x: cellX - (primary.offsetX - minX),
    y: cellY - (primary.offsetY - minY),
    width: maxX - minX + 1,
    height: maxY - minY + 1,
    displays: shown,
  };
  return insideGrid(node) ? node : null;
}

const manhattan = (a: Cell, b: Cell) => Math.abs(a.x - b.x) + Math.abs(a.y - b.y);

// Cells nearest the anchor first; ties go to the upper row, then the left column.
export function cellsAround(anchor: Cell): Cell[] {
  return [...spiralCells].sort((a, b) => manhattan(a, anchor) - manhattan(b, anchor) || a.y - b.y || a.x - b.x);
}

// Every member around its own anchor of the spiral, in member order; when one finds no room,
// the current layout stays as it is.
export function resetLayout(members: readonly Pick<GroupMember, "id">[], layout: readonly LayoutNode[]): LayoutNode[] {
  const placed: LayoutNode[] = [];
  for (const [index, member] of members.entries()) {
    const displays = displaysOf(layout.find((node) => node.deviceId === member.id));
    const anchor = spiralCells[Math.min(index, spiralCells.length - 1)]!;
    let found: LayoutNode | null = null;
    for (const cell of cellsAround(anchor)) {
      const node = placeNode(member.id, displays, cell.x, cell.y);
      if (node !== null && fitsLayout(node, placed)) {
        found = node;
        break;
      }
    }
    if (found === null) return [...layout];
    placed.push(found);
  }
  return placed;
}

// Where a dragged node would go for a pointer moved by (dx, dy) cells, kept inside the grid.
export function dragCandidate(node: LayoutNode, start: Cell, dx: number, dy: number): LayoutNode {
  const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), max);
  return { ...node, x: clamp(start.x + dx, gridSize - node.width), y: clamp(start.y + dy, gridSize - node.height) };
}

const arrowSteps: Record<string, Cell> = {
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
};

// The layout after an arrow key moved the node one cell, or null when the key is no arrow or
// the node cannot go there (the grid's edge, another computer).
export function keyMovedLayout(layout: readonly LayoutNode[], deviceId: string, key: string): LayoutNode[] | null {
  const step = arrowSteps[key];
  const node = layout.find((entry) => entry.deviceId === deviceId);
  if (!step || !node) return null;
  const candidate = { ...node, x: node.x + step.x, y: node.y + step.y };
  if (!fitsLayout(candidate, layout)) return null;
  return layout.map((entry) => (entry.deviceId === deviceId ? candidate : entry));
}

export function pathLabel(path: ConnectionPath | null | undefined): string | null {
  switch (path) {
    case "lan":
      return "LAN";
    case "relay":
      return "Encrypted relay";
    case "direct-internet":
      return "Direct Internet";
    default:
      return null;
  }
}
