// Reading the JSON texts stored in a run's row (params, sizing, costs, order
// type): an unreadable text is no value, never an exception.

// The value of a JSON text; undefined for anything that is not a readable text.
export function parseJsonText(text: unknown): unknown {
  if (typeof text !== "string") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// A JSON object (not null, not an array).
export function isJsonObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
