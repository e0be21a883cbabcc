import type { AppSnapshot, Capability, CapabilityId } from "../../../types/records.ts";

const desktopRequirements: readonly CapabilityId[] = ["inputInjection", "inputCapture", "network", "screenCapture"];
const windowsRequirements: readonly CapabilityId[] = ["network"];

// The permissions sharing needs on this computer's platform, as the snapshot reports them; one
// the snapshot does not list is left out.
export function requiredCapabilities(snapshot: AppSnapshot): Capability[] {
  const platform = snapshot.device.platform;
  const ids = platform === "macos" || platform === "linux" ? desktopRequirements : windowsRequirements;
  return ids.flatMap((id) => snapshot.capabilities.filter((capability) => capability.id === id));
}
