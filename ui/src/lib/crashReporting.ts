// Front-end crash reporting. Reporting is not built yet: both calls do nothing.

// Started once when the page loads, without holding up the rest of the start.
export function startCrashReporting(): void {}

// A render failure caught by the error boundary, with its component stack.
export function captureRenderError(_error: unknown, _componentStack?: string): void {}
