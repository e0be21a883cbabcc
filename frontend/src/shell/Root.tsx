import { ApprovalWindowApp } from "../views/approval/ApprovalWindowApp.tsx";
import { MainApp } from "../views/main/MainApp.tsx";
import { PipView } from "../views/pip/PipView.tsx";
import { PulseWindowApp } from "../views/pulse/PulseWindowApp.tsx";
import { viewKind } from "./viewChoice.ts";

export function Root({ name }: { name: string | null }) {
  if (name === null) return null;
  switch (viewKind(name)) {
    case "approval":
      return <ApprovalWindowApp />;
    case "clipboard-pulse":
      return <PulseWindowApp />;
    case "pip":
      return <PipView />;
    case "main":
      return <MainApp />;
  }
}
