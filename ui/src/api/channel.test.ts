import { afterEach, describe, expect, it, vi } from "vitest";
import { channelInvoke, UPLOAD_CHUNK, UPLOAD_THRESHOLD, uploadChunks } from "./channel";

type Message = { cmd: string; key: string; args: string; chunk?: string };

// A scripted shell that keeps its uploads as the native one does: begun with
// a size, filled chunk by chunk at the offsets given, taken by the command.
function scriptedShell(refuse: (message: Message) => string | null = () => null) {
  const posted: Message[] = [];
  const uploads = new Map<string, Buffer[]>();
  let next = 1;
  const received: Record<string, Buffer> = {};
  window.__KOVALO_INVOKE_KEY__ = "0123456789abcdef0123456789abcdef";
  window.webkit = {
    messageHandlers: {
      kovalo: {
        postMessage: vi.fn(async (raw: unknown) => {
          const message = raw as Message;
          posted.push(message);
          const refusal = refuse(message);
          if (refusal !== null) return { err: refusal };
          const args = JSON.parse(message.args);
          switch (message.cmd) {
            case "plugin:__upload|begin":
              uploads.set(String(next), []);
              return { ok: String(next++) };
            case "plugin:__upload|append": {
              const parts = uploads.get(args.upload)!;
              expect(args.offset).toBe(parts.reduce((n, p) => n + p.length, 0));
              // The Base64 rides beside the argument text, never inside it.
              expect(args.chunk).toBeUndefined();
              parts.push(Buffer.from(message.chunk!, "base64"));
              return { ok: null };
            }
            case "plugin:__upload|discard":
              uploads.delete(args.upload);
              return { ok: null };
            default:
              for (const [key, value] of Object.entries(args as Record<string, { $upload?: string; $base64?: string }>)) {
                if (value?.$upload) {
                  received[key] = Buffer.concat(uploads.get(value.$upload)!);
                  uploads.delete(value.$upload);
                } else if (value?.$base64 !== undefined) {
                  received[key] = Buffer.from(value.$base64, "base64");
                }
              }
              return { ok: "done" };
          }
        }),
      },
    },
  };
  return { posted, uploads, received };
}

function patterned(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >> 12)) & 0xff;
  return bytes;
}

afterEach(() => {
  delete window.webkit;
  delete window.__KOVALO_INVOKE_KEY__;
});

describe("the chunks of an upload", () => {
  it.each([
    [0, 3, []],
    [1, 3, [[0, 1]]],
    [3, 3, [[0, 3]]],
    [4, 3, [[0, 3], [3, 4]]],
    [7, 3, [[0, 3], [3, 6], [6, 7]]],
    [UPLOAD_CHUNK * 2, UPLOAD_CHUNK, [[0, UPLOAD_CHUNK], [UPLOAD_CHUNK, UPLOAD_CHUNK * 2]]],
  ])("%i bytes in chunks of %i", (length, chunk, ranges) => {
    expect(uploadChunks(length, chunk)).toEqual(ranges);
  });

  it("uses chunks whose Base64 needs no padding", () => {
    expect(UPLOAD_CHUNK % 3).toBe(0);
    expect(UPLOAD_THRESHOLD).toBeGreaterThanOrEqual(UPLOAD_CHUNK);
  });
});

describe("a byte array on the channel", () => {
  const sizes: Array<[string, number, number | null]> = [
    // [what, length, chunk messages; none: inline as $base64]
    ["an empty array", 0, null],
    ["a small array", 100, null],
    ["an array of exactly the threshold", UPLOAD_THRESHOLD, null],
    ["an array one byte over", UPLOAD_THRESHOLD + 1, 3],
    ["an array of two chunks and five bytes", UPLOAD_CHUNK * 2 + 5, 3],
    ["an array of five whole chunks", UPLOAD_CHUNK * 5, 5],
  ];
  it.each(
    sizes.flatMap(([name, length, chunks]) =>
      (["Uint8Array", "File"] as const).map((kind) => [name, kind, length, chunks] as const),
    ),
  )("%s (%s) arrives whole", async (_name, kind, length, chunks) => {
    const messages =
      chunks === null
        ? ["import_csv_file"]
        : ["plugin:__upload|begin", ...Array<string>(chunks).fill("plugin:__upload|append"), "import_csv_file"];
    const shell = scriptedShell();
    const bytes = patterned(length);
    const fileBytes = kind === "File" ? new File([bytes as Uint8Array<ArrayBuffer>], "prices.csv") : bytes;
    await expect(channelInvoke("import_csv_file", { fileBytes, instrumentCode: "7203" })).resolves.toBe("done");
    expect(shell.posted.map((m) => m.cmd)).toEqual(messages);
    expect(shell.posted.every((m) => m.key === "0123456789abcdef0123456789abcdef")).toBe(true);
    expect(Buffer.from(bytes).equals(shell.received.fileBytes)).toBe(true);
    expect(JSON.parse(shell.posted.at(-1)!.args).instrumentCode).toBe("7203");
    if (chunks !== null) {
      expect(JSON.parse(shell.posted[0].args)).toEqual({ size: length });
      expect(JSON.parse(shell.posted.at(-1)!.args).fileBytes).toEqual({ $upload: "1" });
      // No message carries more than one chunk's Base64.
      for (const m of shell.posted) expect(m.args.length + (m.chunk?.length ?? 0)).toBeLessThan((UPLOAD_CHUNK / 3) * 4 + 100);
    }
    expect(shell.uploads.size).toBe(0);
  });

  it("frees the uploads of a call that is refused before it reads them", async () => {
    const shell = scriptedShell((m) => (m.cmd === "no_such_command" ? "Command no_such_command not found" : null));
    const call = channelInvoke("no_such_command", { fileBytes: patterned(UPLOAD_THRESHOLD + 1), other: new Uint8Array([1]) });
    await expect(call).rejects.toBe("Command no_such_command not found");
    expect(shell.posted.at(-1)).toMatchObject({ cmd: "plugin:__upload|discard", args: '{"upload":"1"}' });
    expect(shell.uploads.size).toBe(0);
  });

  it("stops at a refused chunk and sends no command", async () => {
    let appends = 0;
    const shell = scriptedShell((m) =>
      m.cmd === "plugin:__upload|append" && ++appends === 2 ? 'upload "1": invalid Base64 text' : null,
    );
    const call = channelInvoke("import_csv_file", { fileBytes: patterned(UPLOAD_THRESHOLD + UPLOAD_CHUNK * 2) });
    await expect(call).rejects.toBe('upload "1": invalid Base64 text');
    expect(shell.posted.map((m) => m.cmd)).toEqual([
      "plugin:__upload|begin",
      "plugin:__upload|append",
      "plugin:__upload|append",
      "plugin:__upload|discard",
    ]);
    expect(shell.uploads.size).toBe(0);
  });

  it("gives the shell's refusal of an upload unchanged", async () => {
    const shell = scriptedShell((m) => (m.cmd === "plugin:__upload|begin" ? "too many uploads are pending (at most 4)" : null));
    await expect(channelInvoke("preview_csv_file", { fileBytes: patterned(UPLOAD_THRESHOLD + 1) })).rejects.toBe(
      "too many uploads are pending (at most 4)",
    );
    expect(shell.posted.map((m) => m.cmd)).toEqual(["plugin:__upload|begin"]);
  });
});
