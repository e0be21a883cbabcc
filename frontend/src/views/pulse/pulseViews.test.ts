import { describe, expect, it } from "vitest";
import { anotherName, suggestedGroupNames } from "../main/dialogs/NameGroupDialog.tsx";
import { clipboardKind, edgeSides } from "./PulseViews.tsx";

describe("pulse drawings", () => {
  it.each([
    [["text/plain"], "text"],
    [["text/plain", "text/html"], "rich-text"],
    [["text/rtf"], "rich-text"],
    [["text/plain", "text/html", "image/png"], "image"],
    [[], "text"],
  ])("formats %j draw the %s icon", (formats, kind) => {
    expect(clipboardKind(formats)).toBe(kind);
  });

  it.each([
    ["bottom-right", ["bottom", "right"]],
    ["top-left", ["top", "left"]],
    ["left", ["left"]],
  ] as const)("a connection pulse %s draws bars %j", (direction, sides) => {
    expect(edgeSides(direction)).toEqual(sides);
  });
});

describe("group name suggestions", () => {
  it.each([0, 0.2, 0.5, 0.99])("never suggests the name in the field (random %f)", (value) => {
    for (const current of [...suggestedGroupNames, "Own name"]) {
      const next = anotherName(current, () => value);
      expect(next).not.toBe(current);
      expect(suggestedGroupNames).toContain(next);
    }
  });
});
