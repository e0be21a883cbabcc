// Compile-time checks of the command signatures (tsc fails if one of them stops holding).
import { invoke } from "./bridge.ts";

export async function commandSignatures(): Promise<void> {
  const snapshot = await invoke("get_snapshot");
  snapshot.permissionsReady satisfies boolean;
  await invoke("recheck_permissions");
  await invoke("request_join", { peerId: "a" });
  await invoke("request_join", { peerId: "a", groupId: "g" });
  // @ts-expect-error a required argument is missing
  await invoke("request_join");
  // @ts-expect-error the page never sends the native side's commands
  await invoke("show_main_window");
  // @ts-expect-error a patch holds only keys the page changes
  await invoke("update_settings", { patch: { inputEnabled: false } });
  // @ts-expect-error capability ids are the core's six
  await invoke("request_capability", { capabilityId: "camera" });
}
