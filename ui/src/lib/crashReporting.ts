// The front end's crash reporting: the browser crash-report client, started
// once per page load unless the stored consent is off, and the two hooks
// that scrub what it sends. A report must never carry the user's market
// data, keys or file system: values under sensitive keys and texts that
// look like paths go as "[filtered]", and the page's own command traffic and
// console output are never part of a report.
/// <reference types="vite/client" />
import * as Sentry from "@sentry/browser";
import type { Breadcrumb, ErrorEvent } from "@sentry/browser";
import { commandApi } from "../api/commandApi";

export const SENSITIVE_KEY_WORDS: readonly string[] = [
  "price",
  "open",
  "high",
  "low",
  "close",
  "volume",
  "equity_curve",
  "instrument",
  "api_key",
  "apikey",
  "_key",
  "token",
  "secret",
  "password",
];

export const PATH_MARKERS: readonly string[] = ["/Users/", "/home/", ":\\", ".db"];

const FILTERED = "[filtered]";

// Addresses of the command channel, should a fetch ever go to it.
const IPC_PREFIXES = ["ipc:", "http://ipc.localhost"];

// Only A to Z are lowered, as the native side does, so both sides agree on
// every key.
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function isSensitiveKey(key: string): boolean {
  const lower = asciiLower(key);
  return SENSITIVE_KEY_WORDS.some((word) => lower.includes(word));
}

function containsPathMarker(text: string): boolean {
  return PATH_MARKERS.some((marker) => text.includes(marker));
}

export function scrubValue(value: unknown): unknown {
  if (typeof value === "string") return containsPathMarker(value) ? FILTERED : value;
  if (Array.isArray(value)) return value.map(scrubValue);
  if (value !== null && typeof value === "object") return scrubObject(value as Record<string, unknown>);
  return value;
}

export function scrubObject(object: Record<string, unknown>): Record<string, unknown> {
  const scrubbed: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(object)) {
    scrubbed[key] = isSensitiveKey(key) ? FILTERED : scrubValue(value);
  }
  return scrubbed;
}

function scrubText(text: string | undefined): string | undefined {
  return text !== undefined && containsPathMarker(text) ? FILTERED : text;
}

// The before-send hook. The event's message is tested for paths as the
// exception texts are: an error logged with a file's path in its message
// would otherwise leave the machine with it.
export function scrubEvent(event: ErrorEvent): ErrorEvent {
  if (event.extra) event.extra = scrubObject(event.extra as Record<string, unknown>);
  for (const exception of event.exception?.values ?? []) {
    exception.value = scrubText(exception.value);
  }
  event.message = scrubText(event.message);
  if (event.logentry) event.logentry.message = scrubText(event.logentry.message);
  return event;
}

// The before-breadcrumb hook: null drops the breadcrumb. Console output is
// dropped whole, since a price or a path printed by the page would go out in
// its message, which no key test reaches.
export function scrubBreadcrumb(breadcrumb: Breadcrumb): Breadcrumb | null {
  if (breadcrumb.category === "console") return null;
  if (breadcrumb.category === "fetch") {
    const url = breadcrumb.data?.url;
    if (typeof url === "string" && IPC_PREFIXES.some((prefix) => url.startsWith(prefix))) return null;
  }
  if (breadcrumb.data) breadcrumb.data = scrubObject(breadcrumb.data);
  return breadcrumb;
}

// The front end's own version, not the application's.
const RELEASE = "kovalo@0.1.0";

let started = false;

// Asks the stored consent and starts the client unless it is off; a failed
// query counts as consent, as it does on the native side. Never rejects.
// Built without a crash-report address, there is no client to start.
export async function startCrashReporting(
  getConsent: () => Promise<boolean> = commandApi.getSentryConsent,
): Promise<void> {
  const dsn: string = import.meta.env.VITE_KOVALO_CRASH_REPORT_DSN ?? "";
  if (started || dsn === "") return;
  let consent = true;
  try {
    consent = await getConsent();
  } catch {
    consent = true;
  }
  if (consent === false) return;
  try {
    Sentry.init({
      dsn,
      environment: "production",
      release: RELEASE,
      sampleRate: 1,
      beforeSend: scrubEvent,
      beforeBreadcrumb: scrubBreadcrumb,
    });
    started = true;
  } catch {
    // A client that cannot start leaves the page as it is.
  }
}

// A render failure caught by the error boundary, with its component stack.
// Sent only when the client runs.
export function captureRenderError(error: unknown, componentStack?: string): void {
  if (!started) return;
  try {
    Sentry.captureException(error, { contexts: { react: { componentStack: componentStack ?? "" } } });
  } catch {
    // Reporting must never add a failure of its own.
  }
}
