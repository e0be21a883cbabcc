// The text of a rejected command or load. The core rejects with its plain message; anything
// else that reaches here (an exception inside the page) is shown by its message.
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason !== null && typeof reason === "object" && "message" in reason && typeof reason.message === "string") {
    return reason.message;
  }
  return String(reason);
}
