// Animations cost a web process a steady share of a core even when nobody looks. The page marks
// its root "is-idle" while it is hidden or its window is not focused; the style sheet pauses
// every animation then.

export interface MotionSources {
  document: Pick<Document, "hidden" | "hasFocus" | "addEventListener" | "removeEventListener"> & {
    documentElement: { classList: Pick<DOMTokenList, "toggle"> };
  };
  window: Pick<Window, "addEventListener" | "removeEventListener">;
}

export function watchIdleMotion(sources: MotionSources): () => void {
  const update = () => {
    const idle = sources.document.hidden || !sources.document.hasFocus();
    sources.document.documentElement.classList.toggle("is-idle", idle);
  };
  update();
  sources.document.addEventListener("visibilitychange", update);
  sources.window.addEventListener("focus", update);
  sources.window.addEventListener("blur", update);
  return () => {
    sources.document.removeEventListener("visibilitychange", update);
    sources.window.removeEventListener("focus", update);
    sources.window.removeEventListener("blur", update);
  };
}
