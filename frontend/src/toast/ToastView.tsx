import type { Toast } from "./toastController.ts";

export function ToastView({ toast, onDismiss }: { toast: Toast | null; onDismiss: () => void }) {
  if (toast === null) return null;
  return (
    <div
      key={toast.id}
      className={`toast toast--${toast.type} is-visible`}
      role={toast.type === "error" ? "alert" : "status"}
    >
      <span className="toast__message">{toast.message}</span>
      <button type="button" className="toast__dismiss" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
