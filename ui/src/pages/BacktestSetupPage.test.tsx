// Order and timing that the real window cannot provoke reliably: debounces,
// stale answers and events that overtake the start's answer. The command
// client and the event channel are scripted; everything else is the page.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { MemoryRouter, Route, Routes, useParams } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { Instrument } from "./setup/types";

// The window's command channel, scripted: each command name answers through
// its own mock, and the native event registration is acknowledged at once.
const { api, invoked } = vi.hoisted(() => ({
  api: {
    search_instruments: vi.fn(),
    get_price_summary: vi.fn(),
    audit_backtest: vi.fn(),
    start_backtest: vi.fn(),
    cancel_backtest: vi.fn(),
    get_settings: vi.fn(),
  } as Record<string, Mock<(...args: any[]) => any>>,
  invoked: [] as string[],
}));

vi.mock("../api/invoke", () => ({
  errorText: (e: unknown) => String(e),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    invoked.push(cmd === "plugin:event|listen" || cmd === "plugin:event|unlisten" ? `${cmd} ${args.event}` : cmd);
    if (cmd === "plugin:event|listen") return invoked.length;
    if (cmd === "plugin:event|unlisten") return null;
    const handler = api[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(...Object.values(args));
  },
}));

import { deliverNativeEvent } from "../api/events";
import { BacktestSetupPage } from "./BacktestSetupPage";

const toyota: Instrument = {
  id: 7,
  code: "7203",
  name: "Toyota",
  market_code: "JP",
  market_name: null,
  sector_code: null,
  sector_name: null,
  instrument_type: "Stock",
  listed_at: null,
  delisted_at: null,
  is_active: true,
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function ResultMarker() {
  return <p data-testid="result-page">result {useParams().id}</p>;
}

function renderPage(state?: unknown) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: "/backtest/new", state }]}>
      <Routes>
        <Route path="/backtest/new" element={<BacktestSetupPage />} />
        <Route path="/backtest/:id" element={<ResultMarker />} />
      </Routes>
    </MemoryRouter>,
  );
}

const settle = () => act(async () => {});
const advance = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });
const instrumentInput = () => document.querySelector(`input[name="instrument"]`) as HTMLInputElement;
const field = (name: string) => document.querySelector(`[name="${name}"]`) as HTMLInputElement;

// Types a code, waits out the search delay and presses the first item.
async function chooseToyota() {
  fireEvent.change(instrumentInput(), { target: { value: "7203" } });
  await advance(300);
  fireEvent.mouseDown(within(screen.getByRole("listbox")).getByRole("option", { name: "7203 - Toyota" }));
  await settle();
}

beforeAll(async () => {
  await i18n.use(initReactI18next).init({ lng: "en", resources: {}, interpolation: { escapeValue: false } });
});

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(api)) fn.mockReset();
  invoked.length = 0;
  api.get_settings.mockRejectedValue("no settings");
  api.search_instruments.mockImplementation(async (query: string) => (query === "" ? [] : [toyota]));
  api.get_price_summary.mockResolvedValue({ price_count: 500, earliest_date: "2020-01-06", latest_date: "2024-12-30" });
  api.audit_backtest.mockResolvedValue({ findings: [], can_execute: true });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("instrument search", () => {
  it("searches 300 ms after the last keystroke, and at once for blank text", async () => {
    renderPage();
    await settle();
    api.search_instruments.mockClear();
    fireEvent.change(instrumentInput(), { target: { value: "7" } });
    await advance(200);
    fireEvent.change(instrumentInput(), { target: { value: "72" } });
    await advance(299);
    expect(api.search_instruments).not.toHaveBeenCalled();
    await advance(1);
    expect(api.search_instruments).toHaveBeenCalledTimes(1);
    expect(api.search_instruments).toHaveBeenCalledWith("72", null, null);
    expect(screen.getByRole("option", { name: "7203 - Toyota" })).toBeTruthy();

    fireEvent.change(instrumentInput(), { target: { value: "  " } });
    await settle();
    expect(api.search_instruments).toHaveBeenCalledTimes(2);
  });

  it("leaving the field closes the list only after 200 ms; Escape at once; Enter takes the first", async () => {
    renderPage();
    await settle();
    fireEvent.change(instrumentInput(), { target: { value: "72" } });
    await advance(300);
    fireEvent.blur(instrumentInput());
    await advance(199);
    expect(screen.queryByRole("listbox")).not.toBeNull();
    await advance(1);
    expect(screen.queryByRole("listbox")).toBeNull();

    fireEvent.focus(instrumentInput());
    expect(screen.queryByRole("listbox")).not.toBeNull();
    fireEvent.keyDown(instrumentInput(), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();

    fireEvent.keyDown(instrumentInput(), { key: "Enter" });
    await settle();
    expect(instrumentInput().value).toBe("7203 - Toyota");
    expect(api.get_price_summary).toHaveBeenCalledWith(7);
    expect(field("fromDate").value).toBe("2020-01-06");
    expect(field("toDate").value).toBe("2024-12-30");
  });
});

describe("audit", () => {
  it("asks 500 ms after the last change, once", async () => {
    renderPage();
    await settle();
    await chooseToyota();
    await advance(499);
    expect(api.audit_backtest).not.toHaveBeenCalled();
    await advance(1);
    expect(api.audit_backtest).toHaveBeenCalledTimes(1);

    fireEvent.change(field("long_period"), { target: { value: "30" } });
    await advance(400);
    fireEvent.change(field("long_period"), { target: { value: "300" } });
    await advance(499);
    expect(api.audit_backtest).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(api.audit_backtest).toHaveBeenCalledTimes(2);
    const sent = api.audit_backtest.mock.calls[1][0];
    expect(sent.strategy_composition.strategies[0]).toEqual({ type: "MovingAverageCross", short_period: 5, long_period: 300 });
    expect(screen.getByTestId("audit-panel").textContent).toContain("audit.allPassed");
  });

  it("drops an answer that arrives after a newer change", async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    api.audit_backtest.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    renderPage();
    await settle();
    await chooseToyota();
    await advance(500);
    fireEvent.change(field("commissionRate"), { target: { value: "0.01" } });
    await advance(500);
    expect(api.audit_backtest).toHaveBeenCalledTimes(2);
    const high = { findings: [{ category: "cost", severity: "Warning", message_key: "audit.highCommission", params: { rate: "0.01" } }], can_execute: true };
    await act(async () => second.resolve(high));
    await act(async () => first.resolve({ findings: [{ category: "data", severity: "Error", message_key: "audit.insufficientData", params: {} }], can_execute: false }));
    const panel = screen.getByTestId("audit-panel");
    expect(panel.className).toBe("audit-panel");
    expect(panel.querySelector("li")!.className).toBe("text-warning-ochre");
    expect(panel.textContent).toContain("audit.categoryCost");
    expect(panel.textContent).not.toContain("audit.categoryData");
  });

  it("a blank date clears the result and asks nothing", async () => {
    renderPage();
    await settle();
    await chooseToyota();
    await advance(500);
    expect(screen.queryByTestId("audit-panel")).not.toBeNull();
    fireEvent.change(field("toDate"), { target: { value: "" } });
    await advance(1000);
    expect(screen.queryByTestId("audit-panel")).toBeNull();
    expect(api.audit_backtest).toHaveBeenCalledTimes(1);
  });
});

describe("run", () => {
  it("a completion that overtakes the start's answer opens the result page once the id is known", async () => {
    const answer = deferred<number>();
    api.start_backtest.mockReturnValue(answer.promise);
    renderPage();
    await settle();
    await chooseToyota();
    await advance(500);
    fireEvent.click(screen.getByTestId("run-button"));
    await settle();
    expect(invoked.filter((c) => c.startsWith("plugin:event"))).toEqual([
      "plugin:event|listen backtest:complete",
      "plugin:event|listen backtest:cancelled",
      "plugin:event|listen backtest:error",
    ]);
    expect(invoked.indexOf("start_backtest")).toBeGreaterThan(invoked.indexOf("plugin:event|listen backtest:error"));
    expect(screen.getByTestId("running-button")).toBeTruthy();
    act(() => deliverNativeEvent("backtest:complete", { backtest_id: 77, detail: { backtest: { id: 77 } } }));
    expect(screen.queryByTestId("result-page")).toBeNull();
    await act(async () => answer.resolve(77));
    expect(screen.getByTestId("result-page").textContent).toBe("result 77");
    expect(invoked.filter((c) => c.startsWith("plugin:event|unlisten"))).toHaveLength(3);
  });

  it("ignores another run's ending, cancels its own run by id and returns to idle with the cancelled text", async () => {
    api.start_backtest.mockResolvedValue(12);
    api.cancel_backtest.mockRejectedValue("already finished");
    renderPage();
    await settle();
    await chooseToyota();
    await advance(500);
    fireEvent.click(screen.getByTestId("run-button"));
    await settle();
    act(() => deliverNativeEvent("backtest:cancelled", { backtest_id: 11 }));
    expect(screen.getByTestId("running-button")).toBeTruthy();
    fireEvent.click(screen.getByTestId("cancel-button"));
    await settle();
    expect(api.cancel_backtest).toHaveBeenCalledWith(12);
    expect(screen.getByTestId("running-button")).toBeTruthy();
    act(() => deliverNativeEvent("backtest:cancelled", { backtest_id: 12 }));
    expect(screen.getByTestId("run-button")).toBeTruthy();
    expect(screen.getByTestId("form-error").textContent).toBe("backtest.cancelledMessage");
  });

  it("leaving the page drops the subscriptions and the pending audit; the run's ending reaches nobody", async () => {
    api.start_backtest.mockResolvedValue(5);
    const { unmount } = renderPage();
    await settle();
    await chooseToyota();
    await advance(500);
    fireEvent.click(screen.getByTestId("run-button"));
    await settle();
    fireEvent.change(field("long_period"), { target: { value: "40" } });
    unmount();
    expect(invoked.filter((c) => c.startsWith("plugin:event|unlisten"))).toHaveLength(3);
    await advance(1000);
    expect(api.audit_backtest).toHaveBeenCalledTimes(1);
    act(() => deliverNativeEvent("backtest:complete", { backtest_id: 5, detail: { backtest: { id: 5 } } }));
  });

  it("shows the start's refusal unchanged and is idle again", async () => {
    api.start_backtest.mockRejectedValue("Name exceeds maximum length of 100 characters");
    renderPage();
    await settle();
    await chooseToyota();
    fireEvent.click(screen.getByTestId("run-button"));
    await settle();
    expect(screen.getByTestId("form-error").textContent).toBe("Name exceeds maximum length of 100 characters");
    expect(screen.getByTestId("run-button")).toBeTruthy();
  });

  it("validates before starting: no instrument, blank dates, a failing slot", async () => {
    renderPage();
    await settle();
    fireEvent.change(field("short_period"), { target: { value: "30" } });
    fireEvent.click(screen.getByTestId("run-button"));
    await settle();
    const shown = [...document.querySelectorAll(".field-error")].map((e) => e.textContent);
    expect(shown).toEqual([
      "backtest.instrumentRequired",
      "backtest.fromDateRequired",
      "backtest.toDateRequired",
      "validation.shortLessThanLong",
    ]);
    expect(invoked.filter((c) => c.startsWith("plugin:event"))).toEqual([]);
    expect(api.start_backtest).not.toHaveBeenCalled();
  });
});

describe("form rules", () => {
  it("a periodic-buy slot switches all-in to fixed amount and disables all-in", async () => {
    renderPage();
    await settle();
    fireEvent.click(screen.getByText("strategy.addStrategy"));
    const slotSelect = document.querySelector('[data-testid="strategy-slot-1"] select') as HTMLSelectElement;
    fireEvent.change(slotSelect, { target: { value: "PeriodicBuy" } });
    await settle();
    expect(field("sizingType").value).toBe("FixedAmount");
    expect((document.querySelector('option[value="AllIn"]') as HTMLOptionElement).disabled).toBe(true);
  });

  it("with three slots the add button is disabled, and a kind is offered in one slot only", async () => {
    renderPage();
    await settle();
    fireEvent.click(screen.getByText("strategy.addStrategy"));
    fireEvent.click(screen.getByText("strategy.addStrategy"));
    const add = screen.getByText("strategy.addStrategyMax") as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    const kinds = (slot: number) =>
      [...document.querySelectorAll(`[data-testid="strategy-slot-${slot}"] select option`)].map((o) => (o as HTMLOptionElement).value);
    expect(kinds(0)).not.toContain("Breakout");
    expect(kinds(1)[0]).toBe("Breakout");
    expect(kinds(2)[0]).toBe("RsiReversal");
    expect(kinds(2)).not.toContain("MovingAverageCross");
  });

  it("the benchmark list leaves out the chosen instrument, and a benchmark that becomes it is dropped", async () => {
    const sony = { ...toyota, id: 8, code: "6758", name: "Sony" };
    api.search_instruments.mockImplementation(async (query: string) => (query === "" ? [toyota, sony] : [toyota]));
    renderPage();
    await settle();
    fireEvent.change(field("benchmark"), { target: { value: "7" } });
    expect(field("benchmark").value).toBe("7");
    await chooseToyota();
    expect(field("benchmark").value).toBe("");
    const offered = [...document.querySelectorAll('select[name="benchmark"] option')].map((o) => o.textContent);
    expect(offered).toEqual(["backtest.benchmarkNone", "6758 - Sony"]);
  });

  it("fixed shares of 250 with lot 100 warn of the round-down to 200", async () => {
    renderPage();
    await settle();
    fireEvent.change(field("sizingType"), { target: { value: "FixedShares" } });
    fireEvent.change(field("fixedShares"), { target: { value: "250" } });
    expect(document.querySelector(".field-warning")!.textContent).toBe("backtest.fixedSharesRoundDown");
    expect(field("fixedShares").placeholder).toBe("100, 200, 300");
  });
});

describe("opening the page", () => {
  const settings = {
    default_commission_rate: "0.005",
    default_commission_minimum: "50",
    default_slippage_rate: "0.002",
    default_sizing_type: "FixedShares",
    default_fixed_shares: 300,
    default_fixed_amount: null,
    default_initial_cash: "10000000",
    export_directory: null,
  };

  it("takes the stored defaults", async () => {
    api.get_settings.mockResolvedValue(settings);
    renderPage();
    await settle();
    expect(field("commissionRate").value).toBe("0.005");
    expect(field("commissionMinimum").value).toBe("50");
    expect(field("slippageRate").value).toBe("0.002");
    expect(field("sizingType").value).toBe("FixedShares");
    expect(field("fixedShares").value).toBe("300");
  });

  it("a clone keeps its own values; the settings fill only what it leaves unset", async () => {
    api.get_settings.mockResolvedValue(settings);
    const cloneFrom = {
      id: 3, name: "old", instrument_id: 7, status: "Completed", from_date: "2020-01-06", to_date: "2023-12-29",
      strategy_type: "Macd", params_json: '{"strategies":[{"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9}],"combining_mode":"Any"}',
      initial_cash: "5000000", commission_json: '{"rate":"","minimum":"0"}', slippage_json: '{"rate":"0.0005"}',
      engine_version: "1.0.0", lot_size: 100, order_validity_days: 1, tags: "", memo: "", is_favorite: false,
      adjustment_method: "none", created_at: "2024-05-01T09:30:00", completed_at: null,
      position_sizing_json: '{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}',
      take_profit_pct: "0.07", stop_loss_pct: null, order_type_json: null, allow_short: false,
    };
    renderPage({ cloneFrom });
    await settle();
    expect(field("initialCash").value).toBe("5000000");
    expect(field("sizingType").value).toBe("AllIn");
    expect(field("slippageRate").value).toBe("0.0005");
    expect(field("commissionMinimum").value).toBe("0");
    expect(field("takeProfitPct").value).toBe("7");
    // The stored rate was empty, so the setting fills it.
    expect(field("commissionRate").value).toBe("0.005");
    // Nothing differs from the cloned run: no panel of changes.
    expect(screen.queryByTestId("clone-diff")).toBeNull();
  });
});
