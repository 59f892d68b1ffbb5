// The page's end of the window's command channel. The native shell injects,
// before any page script runs, the per-launch invoke key and a script message
// handler "kovalo" whose postMessage answers with an envelope:
// {"ok": value} or {"err": "text"}. Native events arrive through
// window.__KOVALO_EVENT__(name, payload), which the event registry sets.
//
// Arguments travel as one JSON text. A byte array (a Uint8Array anywhere at
// the top level of the arguments) travels as {"$base64": "..."}: a JSON array
// of numbers costs about four characters per byte on both sides, Base64 1.33.

type Envelope = { ok: unknown } | { err: string };

interface KovaloMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kovalo?: KovaloMessageHandler } };
    __KOVALO_INVOKE_KEY__?: string;
    __KOVALO_EVENT__?: (name: string, payload: unknown) => void;
  }
}

const BASE64_CHUNK = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === "function") return native.call(bytes);
  let binary = "";
  for (let i = 0; i < bytes.length; i += BASE64_CHUNK) {
    binary += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + BASE64_CHUNK)));
  }
  return btoa(binary);
}

export function encodeArgs(args: Record<string, unknown>): string {
  const encoded: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    encoded[key] = value instanceof Uint8Array ? { $base64: bytesToBase64(value) } : value;
  }
  return JSON.stringify(encoded);
}

function readEnvelope(reply: unknown): Envelope {
  const value = typeof reply === "string" ? JSON.parse(reply) : reply;
  if (value !== null && typeof value === "object" && ("ok" in value || "err" in value)) {
    return value as Envelope;
  }
  return { err: "The command channel gave a malformed answer" };
}

// Resolves with the command's value; rejects with its plain error string.
export async function channelInvoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.kovalo;
  if (!handler) {
    throw "The command channel is not available";
  }
  const reply = await handler.postMessage({
    cmd,
    key: window.__KOVALO_INVOKE_KEY__ ?? "",
    args: encodeArgs(args),
  });
  const envelope = readEnvelope(reply);
  if ("err" in envelope) {
    throw typeof envelope.err === "string" ? envelope.err : JSON.stringify(envelope.err);
  }
  return envelope.ok as T;
}

// Sets the one receiver of native events (the page's event registry).
export function onNativeEvent(receiver: (name: string, payload: unknown) => void): void {
  window.__KOVALO_EVENT__ = receiver;
}
