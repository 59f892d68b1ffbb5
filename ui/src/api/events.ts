// Native events for the page. The page keeps the registry of listeners: the
// native side is told of each listener ("plugin:event|listen", which answers
// the listener's id) and later calls window.__KOVALO_EVENT__(name, payload),
// which hands the payload to every listener of that name.
import { onNativeEvent } from "./channel";
import { invoke } from "./invoke";

type Listener = { event: string; handler: (payload: unknown) => void };

const listeners = new Map<number, Listener>();
let nextHandlerId = 1;
let receiving = false;

function deliver(name: string, payload: unknown): void {
  // A copy: a handler may unlisten (or listen) while the event is delivered.
  for (const listener of [...listeners.values()]) {
    if (listener.event !== name) continue;
    try {
      listener.handler(payload);
    } catch (error) {
      // One failing listener must not keep the event from the others.
      setTimeout(() => {
        throw error;
      });
    }
  }
}

function ensureReceiving(): void {
  if (receiving) return;
  onNativeEvent(deliver);
  receiving = true;
}

// Registers a callback that is not an event listener (a progress channel):
// native side messages it as the event "__channel:<id>".
export function registerChannel(handler: (message: unknown) => void): { id: number; close: () => void } {
  ensureReceiving();
  const id = nextHandlerId++;
  listeners.set(id, { event: `__channel:${id}`, handler });
  return { id, close: () => void listeners.delete(id) };
}

// Resolves once the native side has registered the listener; the returned
// function unlistens. Events that arrive from then on reach the handler.
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  ensureReceiving();
  const handlerId = nextHandlerId++;
  // Registered before the native side knows it, so an event sent right after
  // the acknowledgement is not missed.
  listeners.set(handlerId, { event, handler: handler as (payload: unknown) => void });
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  } catch (error) {
    listeners.delete(handlerId);
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    listeners.delete(handlerId);
    invoke<null>("plugin:event|unlisten", { event, eventId }).catch(() => {
      // The page no longer delivers the event either way.
    });
  };
}

// For tests: the native side's delivery of one event.
export function deliverNativeEvent(name: string, payload: unknown): void {
  deliver(name, payload);
}
