// The page's one way to the core: commands, events and snapshot loads. Inside the application
// they go through the bridge the native host injects; outside it they are answered by the demo
// backend, and events are page events named like the real ones, so any event can be simulated
// with `window.dispatchEvent(new CustomEvent("velmora://snapshot", { detail: snapshot }))`.

import {
  eventNames,
  type CommandArguments,
  type CommandName,
  type CommandResult,
  type EventKey,
  type EventPayloads,
} from "../types/commands.ts";
import type { AppSnapshot } from "../types/records.ts";
import { errorText } from "../errors.ts";
import { createDemoBackend, type DemoBackend } from "./demo.ts";
import { nativeBridge } from "./nativeBridge.ts";

let demo: DemoBackend | undefined;

function demoBackend(): DemoBackend {
  demo ??= createDemoBackend(window.location.search);
  return demo;
}

// Resolves with the command's result; rejects with an Error whose message is the core's text.
export async function invoke<C extends CommandName>(
  command: C,
  ...[args]: keyof CommandArguments[C] extends never ? [args?: CommandArguments[C]] : [args: CommandArguments[C]]
): Promise<CommandResult<C>> {
  const bridge = nativeBridge();
  const argumentObject: Record<string, unknown> = { ...(args ?? {}) };
  try {
    const result = bridge ? await bridge.invoke(command, argumentObject) : await demoBackend().invoke(command, argumentObject);
    return result as CommandResult<C>;
  } catch (reason) {
    throw new Error(errorText(reason));
  }
}

// Registers `handler` for the event; resolves with the function that removes it.
export async function listenEvent<K extends EventKey>(
  key: K,
  handler: (payload: EventPayloads[K]) => void,
): Promise<() => void> {
  const name = eventNames[key];
  const bridge = nativeBridge();
  if (bridge) {
    return await bridge.listen(name, (payload) => handler(payload as EventPayloads[K]));
  }
  const listener = (event: Event) => handler((event as CustomEvent<EventPayloads[K]>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

export function loadSnapshot(): Promise<AppSnapshot> {
  return nativeBridge() ? invoke("get_snapshot") : demoBackend().loadSnapshot();
}
