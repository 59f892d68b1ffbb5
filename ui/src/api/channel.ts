// The page's end of the window's command channel. The native shell injects,
// before any page script runs, the per-launch invoke key and a script message
// handler "kovalo" whose postMessage answers with an envelope:
// {"ok": value} or {"err": "text"}. Native events arrive through
// window.__KOVALO_EVENT__(name, payload), which the event registry sets.
//
// Arguments travel as one JSON text. A byte array (a Uint8Array, or a Blob
// such as a chosen File, anywhere at the top level of the arguments) travels
// as {"$base64": "..."}: a JSON array of numbers costs about four characters
// per byte on both sides, Base64 1.33. A large one goes to the shell first,
// in chunks, and the call names it as {"$upload": "ID"}: one message of a
// hundred megabytes costs the web process many times that (its Base64 text,
// the argument text and WebKit's copies of the message), a chunk only its own
// few megabytes. A chunk's Base64 is a field of the message beside the
// argument text, not inside it, so it is not copied into a JSON text; a
// Blob is read one chunk at a time, so the page never holds the whole file.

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

// Byte arrays longer than this cross in chunks of UPLOAD_CHUNK bytes; a
// multiple of three, so that every chunk but the last is Base64 without
// padding.
export const UPLOAD_THRESHOLD = 6 * 1024 * 1024;
export const UPLOAD_CHUNK = 3 * 1024 * 1024;

const UPLOAD_BEGIN = "plugin:__upload|begin";
const UPLOAD_APPEND = "plugin:__upload|append";
const UPLOAD_DISCARD = "plugin:__upload|discard";

// The [start, end) byte ranges of the chunks of an array of `length` bytes.
export function uploadChunks(length: number, chunk: number = UPLOAD_CHUNK): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  for (let start = 0; start < length; start += chunk) ranges.push([start, Math.min(start + chunk, length)]);
  return ranges;
}

function readEnvelope(reply: unknown): Envelope {
  const value = typeof reply === "string" ? JSON.parse(reply) : reply;
  if (value !== null && typeof value === "object" && ("ok" in value || "err" in value)) {
    return value as Envelope;
  }
  return { err: "The command channel gave a malformed answer" };
}

// One message; resolves with the value, rejects with the plain error string.
async function post(handler: KovaloMessageHandler, cmd: string, args: string, chunk?: string): Promise<unknown> {
  const key = window.__KOVALO_INVOKE_KEY__ ?? "";
  const reply = await handler.postMessage(chunk === undefined ? { cmd, key, args } : { cmd, key, args, chunk });
  const envelope = readEnvelope(reply);
  if ("err" in envelope) {
    throw typeof envelope.err === "string" ? envelope.err : JSON.stringify(envelope.err);
  }
  return envelope.ok;
}

function discard(handler: KovaloMessageHandler, id: string): Promise<unknown> {
  return post(handler, UPLOAD_DISCARD, JSON.stringify({ upload: id })).catch(() => null);
}

// A byte argument: the bytes themselves, or a Blob (a chosen File) read
// only when sent.
export type ByteSource = Uint8Array | Blob;

function isByteSource(value: unknown): value is ByteSource {
  return value instanceof Uint8Array || (typeof Blob !== "undefined" && value instanceof Blob);
}

const sizeOf = (source: ByteSource): number => (source instanceof Uint8Array ? source.length : source.size);

async function bytesOf(source: ByteSource, start: number, end: number): Promise<Uint8Array> {
  if (source instanceof Uint8Array) return source.subarray(start, end);
  return new Uint8Array(await source.slice(start, end).arrayBuffer());
}

// Sends the bytes one chunk after another, each read and encoded on its own
// so that the page never holds the whole Base64 text; the upload's id.
async function upload(handler: KovaloMessageHandler, source: ByteSource): Promise<string> {
  const size = sizeOf(source);
  const id = String(await post(handler, UPLOAD_BEGIN, JSON.stringify({ size })));
  try {
    for (const [start, end] of uploadChunks(size)) {
      const chunk = bytesToBase64(await bytesOf(source, start, end));
      await post(handler, UPLOAD_APPEND, JSON.stringify({ upload: id, offset: start }), chunk);
    }
  } catch (error) {
    // A refused chunk has freed its upload already; a failure here has not.
    await discard(handler, id);
    throw error;
  }
  return id;
}

// Resolves with the command's value; rejects with its plain error string.
export async function channelInvoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.kovalo;
  if (!handler) {
    throw "The command channel is not available";
  }
  const uploads: string[] = [];
  try {
    const encoded: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(args)) {
      if (isByteSource(value) && sizeOf(value) > UPLOAD_THRESHOLD) {
        const id = await upload(handler, value);
        uploads.push(id);
        encoded[key] = { $upload: id };
      } else if (isByteSource(value)) {
        encoded[key] = { $base64: bytesToBase64(await bytesOf(value, 0, sizeOf(value))) };
      } else {
        encoded[key] = value;
      }
    }
    return (await post(handler, cmd, JSON.stringify(encoded))) as T;
  } catch (error) {
    // The command takes its uploads when it reads its arguments; one it
    // never read (a later upload failed, or the call was refused before) is
    // freed here. Ids are never reused, so a taken one is simply unknown.
    await Promise.all(uploads.map((id) => discard(handler, id)));
    throw error;
  }
}

// Sets the one receiver of native events (the page's event registry).
export function onNativeEvent(receiver: (name: string, payload: unknown) => void): void {
  window.__KOVALO_EVENT__ = receiver;
}
