// A scripted invoke for page tests: every call waits until the test answers
// it, so the order of calls and what happens between answers can be seen.
// Use with: vi.mock("<path>/api/invoke", () => scriptedInvokeModule).
import { act } from "@testing-library/react";

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export const calls: Call[] = [];
const pending: Call[] = [];

export const scriptedInvokeModule = {
  invoke: (cmd: string, args?: Record<string, unknown>) =>
    new Promise((resolve, reject) => {
      const call = { cmd, args, resolve, reject };
      calls.push(call);
      pending.push(call);
    }),
  errorText: String,
};

export function resetCalls(): void {
  calls.length = 0;
  pending.length = 0;
}

export const sent = () => calls.map((c) => c.cmd);
export const isPending = (cmd: string) => pending.some((p) => p.cmd === cmd);

export async function answer(cmd: string, value: unknown, fails = false): Promise<Call> {
  const index = pending.findIndex((p) => p.cmd === cmd);
  if (index < 0) throw new Error(`${cmd} is not waiting for an answer (sent: ${sent().join(", ")})`);
  const [call] = pending.splice(index, 1);
  await act(async () => {
    if (fails) call.reject(value);
    else call.resolve(value);
  });
  return call;
}
