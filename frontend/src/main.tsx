import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { nativeBridge } from "./bridge/nativeBridge.ts";
import { Root } from "./shell/Root.tsx";
import { viewName } from "./shell/viewChoice.ts";
import "./styles/app.css";

const container = document.getElementById("root");
if (container === null) throw new Error("the page has no root element");

createRoot(container).render(
  <StrictMode>
    <Root name={viewName(nativeBridge(), window.location.search)} />
  </StrictMode>,
);
