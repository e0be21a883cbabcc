import { describe, expect, it } from "vitest";
import { viewKind, viewName } from "./viewChoice.ts";

describe("view choice", () => {
  it.each([
    { bridge: { label: "pip" }, search: "", expected: "pip", reason: "inside, the label alone decides" },
    { bridge: { label: "main" }, search: "?window=pip", expected: "main", reason: "inside, the query is ignored" },
    { bridge: { label: "approval" }, search: "", expected: "approval", reason: "every label is passed on" },
    { bridge: {}, search: "?window=pip", expected: null, reason: "inside without a label, nothing is known yet" },
    { bridge: undefined, search: "?window=pip", expected: "pip", reason: "outside, the query decides" },
    { bridge: undefined, search: "", expected: "main", reason: "outside without a query, the main view" },
    { bridge: undefined, search: "?empty=1&window=clipboard-pulse", expected: "clipboard-pulse", reason: "with other parameters" },
  ])("$reason", ({ bridge, search, expected }) => {
    expect(viewName(bridge, search)).toBe(expected);
  });

  it.each([
    ["approval", "approval"],
    ["clipboard-pulse", "clipboard-pulse"],
    ["pip", "pip"],
    ["main", "main"],
    ["settings", "main"],
    ["", "main"],
    ["PIP", "main"],
  ])("the name %j shows the %s view", (name, kind) => {
    expect(viewKind(name)).toBe(kind);
  });
});
