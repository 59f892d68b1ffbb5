// The import page's order of commands around an unrecognised file, with a
// scripted invoke: what is sent together, what is sent at all, and when.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}
const calls: Call[] = [];

vi.mock("../api/invoke", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api/invoke")>()),
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
}));

import { i18n } from "../i18n";
import { ImportPage } from "./ImportPage";
import { MAX_IMPORT_FILE_BYTES } from "./import/importRules";

const sent = () => calls.map((call) => call.cmd);
const last = (cmd: string) => [...calls].reverse().find((call) => call.cmd === cmd)!;
// Reading a file's bytes takes a few turns of the event loop in jsdom.
const settle = () => act(async () => {
  for (let i = 0; i < 3; i += 1) await new Promise((done) => setTimeout(done, 0));
});

function csv(name: string, text: string, size?: number): File {
  const file = new File([text], name, { type: "text/csv" });
  if (size !== undefined) Object.defineProperty(file, "size", { value: size });
  return file;
}

function open() {
  render(
    <MemoryRouter>
      <ImportPage />
    </MemoryRouter>,
  );
}

async function choose(file: File) {
  fireEvent.change(document.querySelector("#import-file-input")!, { target: { files: [file] } });
  await settle();
}

async function typeCode(code: string) {
  fireEvent.change(document.querySelector("#import-code")!, { target: { value: code } });
}

async function runImport() {
  fireEvent.click(document.querySelector("#import-run")!);
  await settle();
}

const preview4 = { headers: ["d", "o", "h", "l"], rows: [["2024/01/04", "1", "2", "3"]], total_columns: 4, suggested_mapping: null };
const preview6 = { headers: ["a", "b", "c", "d", "e", "f"], rows: [], total_columns: 6, suggested_mapping: null };
const result = {
  instrument_id: 1, instrument_code: "7203", source_type: "custom_csv", row_count: 3, warnings: [],
  detected_format: "Custom CSV", date_range: ["2024-01-04", "2024-01-08"], has_adjusted_prices: false,
  gap_count: 0, gap_details: [], ohlc_warnings: [], estimated_market: null,
};

beforeEach(async () => {
  calls.length = 0;
  await i18n.changeLanguage("en");
});
afterEach(cleanup);

describe("an unrecognised file", () => {
  it("asks for the preview and the saved mappings together, then opens the mapping", async () => {
    open();
    await choose(csv("a.csv", "x,y\n"));
    await typeCode(" 7203 ");
    await runImport();
    expect(sent()).toEqual(["import_csv_file"]);
    expect(last("import_csv_file").args).toMatchObject({ instrumentCode: "7203", instrumentName: null, instrumentType: "stock", marketName: null });
    expect(last("import_csv_file").args.fileBytes).toBeInstanceOf(File);

    await act(async () => last("import_csv_file").reject("Unknown CSV format: could not detect source type from header"));
    await settle();
    expect(sent()).toEqual(["import_csv_file", "preview_csv_file", "list_custom_mappings"]);
    expect(last("preview_csv_file").args).toEqual({ fileBytes: last("import_csv_file").args.fileBytes, previewRows: null });
    expect(document.querySelector(".column-mapping")).toBeNull();

    await act(async () => last("preview_csv_file").resolve(preview4));
    expect(document.querySelector(".column-mapping")).toBeNull();
    await act(async () => last("list_custom_mappings").resolve([]));
    await settle();
    expect(screen.getByText(/insufficient columns \(4 columns\)/)).toBeTruthy();
    const choice = (field: string) => (document.querySelector(`#mapping-${field}`) as HTMLSelectElement).value;
    expect(["date_col", "open_col", "high_col", "low_col", "close_col", "volume_col"].map(choice)).toEqual(["0", "1", "2", "3", "3", "3"]);
    expect((screen.getByText("Import with this Mapping") as HTMLButtonElement).disabled).toBe(true);
  });

  it("imports through the mapping with the current fields and no name for a blank save name", async () => {
    open();
    await choose(csv("a.csv", "a,b,c,d,e,f\n"));
    await typeCode("7203");
    await runImport();
    await act(async () => last("import_csv_file").reject("Unknown CSV format: could not detect source type from header"));
    await act(async () => last("preview_csv_file").resolve(preview6));
    await act(async () => last("list_custom_mappings").resolve([]));
    await settle();

    fireEvent.change(document.querySelector("#import-name")!, { target: { value: " Toyota " } });
    fireEvent.change(document.querySelector("#mapping-save-name")!, { target: { value: "   " } });
    fireEvent.click(screen.getByText("Import with this Mapping"));
    await settle();
    const custom = last("import_csv_custom").args;
    expect(custom).toMatchObject({ instrumentCode: "7203", instrumentName: "Toyota", saveMappingName: null });
    expect(custom.columnMapping).toEqual({
      date_col: 0, open_col: 1, high_col: 2, low_col: 3, close_col: 4, volume_col: 5,
      date_format: "SlashYmd", delimiter: "Comma", has_header: true,
    });
    await act(async () => last("import_csv_custom").resolve(result));
    await settle();
    expect(document.querySelector(".column-mapping")).toBeNull();
    expect(screen.getAllByText("Import complete: 3 records imported").length).toBe(2);
  });

  it("is closed by choosing another file", async () => {
    open();
    await choose(csv("a.csv", "a\n"));
    await typeCode("1");
    await runImport();
    await act(async () => last("import_csv_file").reject("Unknown CSV format: x"));
    await act(async () => last("preview_csv_file").resolve(preview6));
    await act(async () => last("list_custom_mappings").resolve([]));
    await settle();
    expect(document.querySelector(".column-mapping")).not.toBeNull();
    await choose(csv("b.csv", "b\n"));
    expect(document.querySelector(".column-mapping")).toBeNull();
  });

  it("shows any other failure unchanged and opens no mapping", async () => {
    open();
    await choose(csv("a.csv", "a\n"));
    await typeCode("1");
    await runImport();
    await act(async () => last("import_csv_file").reject("data_source_disabled"));
    await settle();
    expect(document.querySelector(".alert-error")!.textContent).toBe("data_source_disabled");
    expect(sent()).toEqual(["import_csv_file"]);
  });
});

describe("the size limit", () => {
  it.each([
    [MAX_IMPORT_FILE_BYTES, ["import_csv_file"]],
    [MAX_IMPORT_FILE_BYTES + 1, []],
  ])("a file of %i bytes sends %j", async (size, commands) => {
    open();
    await choose(csv("big.csv", "x", size));
    await typeCode("1");
    await runImport();
    expect(sent()).toEqual(commands);
    expect(document.querySelector(".alert-error")?.textContent ?? "").toBe(commands.length ? "" : "File is too large (max 100MB)");
  });
});

describe("a dropped file", () => {
  it.each([
    ["prices.csv", "Selected: prices.csv", ""],
    ["PRICES.CSV", "Drag and drop", "Only CSV files are supported"],
  ])("%s", async (name, zoneText, error) => {
    open();
    const zone = document.querySelector(".drop-zone")!;
    fireEvent.dragOver(zone, { dataTransfer: { files: [] } });
    expect(zone.classList.contains("drop-zone-active")).toBe(true);
    fireEvent.drop(zone, { dataTransfer: { files: [csv(name, "x")] } });
    expect(zone.classList.contains("drop-zone-active")).toBe(false);
    expect(zone.textContent).toContain(zoneText);
    expect(document.querySelector(".alert-error")?.textContent ?? "").toBe(error);
  });
});

describe("the format guide", () => {
  it("opens each vendor page through the system browser, never in the page", async () => {
    open();
    const links = [...document.querySelectorAll<HTMLAnchorElement>(".format-guide a")];
    expect(links).toHaveLength(5);
    for (const link of links) {
      calls.length = 0;
      const shown = window.location.href;
      fireEvent.click(link);
      expect(window.location.href).toBe(shown);
      expect(calls.map((c) => [c.cmd, c.args])).toEqual([["plugin:opener|open_url", { url: link.getAttribute("href") }]]);
      expect(link.getAttribute("href")).toMatch(/^https:\/\//);
    }
  });
});

describe("the column mapping's choices", () => {
  const saved = {
    name: "broker x",
    mapping: { date_col: 5, open_col: 4, high_col: 3, low_col: 2, close_col: 1, volume_col: 0, date_format: "SlashMdy", delimiter: "Tab", has_header: false },
  };

  async function openMapping() {
    open();
    await choose(csv("a.csv", "a\n"));
    await typeCode("1");
    await runImport();
    await act(async () => last("import_csv_file").reject("Unknown CSV format: x"));
    await act(async () => last("preview_csv_file").resolve(preview6));
    await act(async () => last("list_custom_mappings").resolve([saved]));
    await settle();
  }
  const field = (id: string) => document.querySelector(`#${id}`) as HTMLInputElement & HTMLSelectElement;

  it("a saved mapping replaces the whole mapping and names the save", async () => {
    await openMapping();
    const options = [...field("mapping-saved").options].map((o) => [o.text, o.disabled]);
    expect(options).toEqual([[i18n.t("common.select"), true], ["broker x", false]]);
    fireEvent.change(field("mapping-saved"), { target: { value: "broker x" } });
    expect(["date_col", "open_col", "volume_col"].map((f) => field(`mapping-${f}`).value)).toEqual(["5", "4", "0"]);
    expect([field("mapping-date-format").value, field("mapping-delimiter").value]).toEqual(["SlashMdy", "Tab"]);
    expect(field("mapping-save-name").value).toBe("broker x");
    // The kept format is sent as it is.
    fireEvent.click(screen.getByText("Import with this Mapping"));
    await settle();
    expect(last("import_csv_custom").args).toMatchObject({ columnMapping: saved.mapping, saveMappingName: "broker x" });
  });

  it("says so when the delimiter differs from the one the preview was split with", async () => {
    await openMapping();
    const note = () => document.querySelector(".mapping-delimiter-note");
    expect(note()).toBeNull();
    fireEvent.change(field("mapping-delimiter"), { target: { value: "Tab" } });
    expect(note()!.textContent).toBe(i18n.t("mapping.delimiterChanged"));
    fireEvent.change(field("mapping-delimiter"), { target: { value: "Comma" } });
    expect(note()).toBeNull();
  });
});
