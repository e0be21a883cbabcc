import { useState } from "react";
import { Brand } from "../../../components/Brand.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import { errorText } from "../../../errors.ts";
import type { AppSnapshot, CapabilityId } from "../../../types/records.ts";
import type { MainActions } from "../MainApp.tsx";
import { requiredCapabilities } from "./requiredCapabilities.ts";

interface PermissionPageProps {
  snapshot: AppSnapshot;
  // The locked form is the gate the main window shows while permissions are incomplete.
  locked: boolean;
  actions: MainActions;
}

export function PermissionPage({ snapshot, locked, actions }: PermissionPageProps) {
  const [busy, setBusy] = useState<CapabilityId | "refresh" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const items = requiredCapabilities(snapshot);

  const run = async (item: CapabilityId | "refresh", action: () => Promise<void>) => {
    setBusy(item);
    setError(null);
    try {
      await action();
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className={locked ? "permission-page permission-page--locked" : "permission-page"}>
      {locked ? <Brand /> : null}
      <PageHeader
        title={locked ? "Set up system access" : "Permissions"}
        description={locked ? "Allow access to continue." : undefined}
      />
      <ol className="permission-list" aria-label="Required permissions">
        {items.map((capability) => (
          <li key={capability.id} className="permission-item" data-capability={capability.id}>
            <span className="permission-item__name">{capability.label}</span>
            <span className="permission-item__detail">{capability.detail}</span>
            {capability.status === "ready" ? (
              <span className="permission-item__state is-ready">Ready</span>
            ) : (
              <button
                type="button"
                className="button"
                disabled={busy !== null}
                onClick={() => run(capability.id, () => actions.requestCapability(capability.id))}
              >
                Open settings
              </button>
            )}
          </li>
        ))}
      </ol>
      <footer className="permission-page__footer">
        <button
          type="button"
          className="button button--secondary"
          disabled={busy !== null}
          onClick={() => run("refresh", () => actions.recheckPermissions())}
        >
          Check again
        </button>
      </footer>
      {error ? (
        <p className="permission-page__error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
}
