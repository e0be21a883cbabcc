// The object the native window host injects into every page before it runs, and by whose
// presence the page knows it runs inside the application. The host bakes in the label of the
// window that shows the page; payloads reach handlers already parsed from JSON.
export interface NativeBridge {
  readonly label: string;
  // Resolves with the command's result or rejects with the core's error message (plain text).
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // Registers a handler for an event sent to any window; gives back the function that removes it.
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

declare global {
  interface Window {
    __VELMORA_BRIDGE__?: NativeBridge;
  }
}

export function nativeBridge(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VELMORA_BRIDGE__;
}

export function isInsideApp(): boolean {
  return nativeBridge() !== undefined;
}
