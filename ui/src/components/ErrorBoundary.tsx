// Replaces the whole view with a reload prompt when rendering fails below it.
// The texts have English defaults: the failure may lie in the message table.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { i18n } from "../i18n";
import { captureRenderError } from "../lib/crashReporting";

function text(id: string, fallback: string): string {
  try {
    return (i18n.t as unknown as (key: string, options: object) => string)(id, { defaultValue: fallback });
  } catch {
    return fallback;
  }
}

export function ErrorBoundaryFallback() {
  return (
    <div className="error-boundary-fallback" role="alert">
      <h1>{text("error.unexpected_title", "An unexpected error occurred")}</h1>
      <p>{text("error.unexpected_body", "The application encountered a problem. Please reload the window.")}</p>
      <button type="button" className="btn btn-primary" onClick={() => window.location.reload()}>
        {text("error.reload", "Reload")}
      </button>
    </div>
  );
}

export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    captureRenderError(error, info.componentStack ?? undefined);
  }

  render() {
    return this.state.failed ? <ErrorBoundaryFallback /> : this.props.children;
  }
}
