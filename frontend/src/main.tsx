import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { nativeBridge } from "./bridge/nativeBridge.ts";
import { watchIdleMotion } from "./shell/idleMotion.ts";
import { Root } from "./shell/Root.tsx";
import { viewName } from "./shell/viewChoice.ts";
import "./styles/app.css";

const container = document.getElementById("root");
if (container === null) throw new Error("the page has no root element");

const name = viewName(nativeBridge(), window.location.search);
// Only the main window: the pulse overlay and the remote view never hold the focus, yet must move.
if (name === "main") watchIdleMotion({ document, window });

createRoot(container).render(
  <StrictMode>
    <Root name={name} />
  </StrictMode>,
);
