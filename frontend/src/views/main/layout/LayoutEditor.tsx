// The group's desk on a 5 by 5 grid: each member's displays where they stand, dragged by the
// pointer one cell at a time. A finished drag, and "Reset", hand the whole layout on.

import { useRef, useState, type PointerEvent } from "react";
import { GridIcon, RefreshIcon } from "../../../components/icons.tsx";
import { platformLabel } from "../../../components/platformLabel.ts";
import type { ConnectionPath, DeviceIdentity, GroupMember, LayoutNode } from "../../../types/records.ts";
import { displayBounds, displaysOf, dragCandidate, fitsLayout, gridSize, keyMovedLayout, pathLabel, resetLayout, type Cell } from "./layout.ts";

interface LayoutEditorProps {
  device: DeviceIdentity;
  members: GroupMember[];
  layout: LayoutNode[];
  paths: Record<string, ConnectionPath>;
  onChange(layout: LayoutNode[]): void;
}

interface Drag {
  deviceId: string;
  pointerId: number;
  startX: number;
  startY: number;
  startCell: Cell;
}

const percent = (value: number) => `${value * 100}%`;

export function LayoutEditor({ device, members, layout, paths, onChange }: LayoutEditorProps) {
  const canvas = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  // Differs from the group's layout only while a drag runs.
  const [working, setWorking] = useState<LayoutNode[] | null>(null);
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const shown = working ?? layout;
  const membersById = new Map(members.map((member) => [member.id, member]));

  const begin = (event: PointerEvent<HTMLButtonElement>, node: LayoutNode) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = {
      deviceId: node.deviceId,
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      startCell: { x: node.x, y: node.y },
    };
    setWorking(layout);
    setDraggedId(node.deviceId);
  };

  const move = (event: PointerEvent<HTMLButtonElement>) => {
    const current = drag.current;
    if (current === null || current.pointerId !== event.pointerId || canvas.current === null || working === null) return;
    const box = canvas.current.getBoundingClientRect();
    const dx = Math.round((event.clientX - current.startX) / (box.width / gridSize));
    const dy = Math.round((event.clientY - current.startY) / (box.height / gridSize));
    const node = working.find((entry) => entry.deviceId === current.deviceId);
    if (!node) return;
    const candidate = dragCandidate(node, current.startCell, dx, dy);
    if ((candidate.x === node.x && candidate.y === node.y) || !fitsLayout(candidate, working)) return;
    setWorking(working.map((entry) => (entry.deviceId === current.deviceId ? candidate : entry)));
  };

  const end = (event: PointerEvent<HTMLButtonElement>) => {
    const current = drag.current;
    if (current === null || current.pointerId !== event.pointerId) return;
    drag.current = null;
    const result = working ?? layout;
    setWorking(null);
    setDraggedId(null);
    onChange(result);
  };

  const reset = () => onChange(resetLayout(members, layout));

  return (
    <div className="layout-editor">
      <div className="layout-editor__toolbar">
        <span className="layout-editor__hint">
          <GridIcon />
          Drag computers to match your desk
        </span>
        <button type="button" className="button button--secondary button--small" onClick={reset}>
          <RefreshIcon />
          Reset
        </button>
      </div>
      <div ref={canvas} className="layout-canvas" role="group" aria-label="Computer and monitor layout">
        <div className="layout-canvas__cells" aria-hidden="true">
          {Array.from({ length: gridSize * gridSize }, (_, index) => (
            <span key={index} className="layout-canvas__cell" />
          ))}
        </div>
        {shown.map((node) => {
          const member = membersById.get(node.deviceId);
          if (!member) return null;
          const local = member.id === device.id;
          const paused = member.online && member.paused;
          const state = !member.online ? "offline" : paused ? "paused" : "sharing";
          const displays = displaysOf(node);
          const bounds = displayBounds(displays);
          const primary = displays.find((display) => display.primary) ?? displays[0]!;
          const path = pathLabel(paths[member.id]);
          const secondLine = !member.online
            ? "Offline"
            : paused
              ? "Paused"
              : local
                ? "This computer"
                : `${platformLabel(member.platform)}${path ? ` · ${path}` : ""}`;
          const classes = [
            "layout-node",
            local ? "is-local" : "",
            member.online ? "is-online" : "is-offline",
            paused ? "is-paused" : "",
            draggedId === node.deviceId ? "is-dragging" : "",
          ];
          return (
            <button
              key={node.deviceId}
              type="button"
              className={classes.filter(Boolean).join(" ")}
              data-state={state}
              data-device-id={node.deviceId}
              aria-label={`Move ${member.name}`}
              style={{
                left: percent(node.x / gridSize),
                top: percent(node.y / gridSize),
                width: percent(node.width / gridSize),
                height: percent(node.height / gridSize),
              }}
              onPointerDown={(event) => begin(event, node)}
              onKeyDown={(event) => {
                if (drag.current !== null) return;
                const moved = keyMovedLayout(layout, node.deviceId, event.key);
                if (!event.key.startsWith("Arrow")) return;
                event.preventDefault();
                if (moved) onChange(moved);
              }}
              onPointerMove={move}
              onPointerUp={end}
              onPointerCancel={end}
            >
              {displays.map((display) => {
                const isPrimary = display === primary;
                return (
                  <span
                    key={display.id}
                    className={isPrimary ? "layout-tile is-primary" : "layout-tile"}
                    title={`${display.name} · ${display.width} × ${display.height}`}
                    style={{
                      left: percent((display.offsetX - bounds.minX) / node.width),
                      top: percent((display.offsetY - bounds.minY) / node.height),
                      width: percent(1 / node.width),
                      height: percent(1 / node.height),
                    }}
                  >
                    <span className="layout-tile__screen">
                      {isPrimary ? (
                        <>
                          <span
                            className="layout-tile__dot"
                            role="img"
                            aria-label={state === "offline" ? "Offline" : state === "paused" ? "Paused" : "Sharing"}
                          />
                          <span className="layout-tile__name">{member.name}</span>
                          <span className="layout-tile__line">{secondLine}</span>
                        </>
                      ) : (
                        <span className="layout-tile__display">{display.name}</span>
                      )}
                    </span>
                  </span>
                );
              })}
            </button>
          );
        })}
      </div>
    </div>
  );
}
