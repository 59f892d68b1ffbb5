// The page's call into the back end: one command name and its arguments over
// the window's command channel. Resolves with the command's JSON value and
// rejects with its plain error string (never an Error object), so pages can
// show the rejection as it is.
import { channelInvoke } from "./channel";

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await channelInvoke<T>(cmd, args ?? {});
  } catch (error) {
    throw errorText(error);
  }
}
