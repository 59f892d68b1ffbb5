// The start of the page, in this order: the message table, crash reporting,
// the routes, the window's file-drop guard, and the render.
import { createRoot } from "react-dom/client";
import { App, createAppRouter } from "./App";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { setupMessages } from "./i18n";
import { startCrashReporting } from "./lib/crashReporting";
import "./styles.css";

// 1. The stored or system language.
setupMessages();

// 2. Not awaited: reporting must not hold up the start.
void startCrashReporting();

// 3. Hash history.
const router = createAppRouter();

// 4. A file dropped outside a drop zone must never be opened by the web view.
for (const type of ["dragover", "drop"]) {
  window.addEventListener(type, (event) => event.preventDefault());
}

// 5.
const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
createRoot(root).render(
  <ErrorBoundary>
    <App router={router} />
  </ErrorBoundary>,
);
