import { useCallback, useEffect, useState } from "react";
import { createToastController, type Toast, type ToastType } from "./toastController.ts";

export interface ToastHandle {
  toast: Toast | null;
  showToast(message: string, type: ToastType): void;
  dismissToast(): void;
}

export function useToast(): ToastHandle {
  const [toast, setToast] = useState<Toast | null>(null);
  const [controller] = useState(() => createToastController(setToast));
  useEffect(() => () => controller.dispose(), [controller]);
  const showToast = useCallback((message: string, type: ToastType) => controller.show(message, type), [controller]);
  const dismissToast = useCallback(() => controller.dismiss(), [controller]);
  return { toast, showToast, dismissToast };
}
