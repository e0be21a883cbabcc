// Which view a page shows. Inside the application the window's label alone decides; the query
// parameter `window` chooses only when the page runs outside it.

export type ViewKind = "main" | "approval" | "clipboard-pulse" | "pip";

// `null` while the name is not known (a bridge without a usable label): nothing is drawn then.
export function viewName(bridge: { label?: unknown } | undefined, search: string): string | null {
  if (bridge !== undefined) return typeof bridge.label === "string" ? bridge.label : null;
  return new URLSearchParams(search).get("window") ?? "main";
}

export function viewKind(name: string): ViewKind {
  switch (name) {
    case "approval":
    case "clipboard-pulse":
    case "pip":
      return name;
    default:
      return "main";
  }
}
