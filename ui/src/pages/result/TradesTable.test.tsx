import { fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import { TradesTable } from "./TradesTable";
import type { BacktestTrade } from "./types";

beforeAll(() => i18n.changeLanguage("en"));

function trade(id: number, overrides: Partial<BacktestTrade> = {}): BacktestTrade {
  const day = String((id % 28) + 1).padStart(2, "0");
  const month = String(Math.floor(id / 28) + 1).padStart(2, "0");
  return {
    id,
    entry_date: `2020-${month}-${day}`,
    exit_date: null,
    entry_price: "100",
    exit_price: null,
    quantity: 1,
    net_profit: String(id * (id % 2 === 0 ? 1 : -1)),
    direction: "long",
    legs_json: null,
    ...overrides,
  };
}

const firstNumbers = () => [...document.querySelectorAll(".trades-table tbody tr")].slice(0, 2).map((r) => r.children[0].textContent);

describe("TradesTable", () => {
  it("shows the no-trades line without trades", () => {
    render(<TradesTable trades={[]} />);
    expect(document.querySelector(".no-trades")).not.toBeNull();
    expect(document.querySelector("table")).toBeNull();
  });

  it("pages 120 trades in three, and sorting returns to the first page", () => {
    render(<TradesTable trades={Array.from({ length: 120 }, (_, i) => trade(i))} />);
    expect(screen.getByText("1 / 3")).toBeTruthy();
    fireEvent.click(screen.getByText("Next"));
    fireEvent.click(screen.getByText("Next"));
    expect(screen.getByText("3 / 3")).toBeTruthy();
    expect(document.querySelectorAll(".trades-table tbody tr")).toHaveLength(20);
    expect(firstNumbers()).toEqual(["101", "102"]);
    const pnl = screen.getByText("P&L", { selector: "th" });
    fireEvent.keyDown(pnl, { key: " " });
    expect(screen.getByText("1 / 3")).toBeTruthy();
    expect(pnl.getAttribute("aria-sort")).toBe("ascending");
    expect(pnl.textContent).toMatch(/ ▲$/);
    // The smallest profit first: -119.
    expect(document.querySelector(".trades-table tbody tr")!.children[7].textContent).toBe("↓ -119");
  });

  it("opens the legs of a trade with three, and none for a trade with one", () => {
    const leg = (date: string, price: string) => ({ date, price, quantity: 100 });
    render(
      <TradesTable
        trades={[
          trade(1, { legs_json: JSON.stringify([leg("2020-01-02", "100")]) }),
          trade(2, {
            direction: "short",
            legs_json: JSON.stringify([leg("2020-01-03", "101"), leg("2020-01-06", "102.5"), leg("2020-01-07", "103")]),
          }),
        ]}
      />,
    );
    const rows = document.querySelectorAll(".trades-table tbody tr");
    expect(rows[0].querySelector(".leg-count")).toBeNull();
    expect(rows[1].querySelector(".leg-count")!.textContent).toBe("3 entries");
    fireEvent.click(rows[1]);
    const legs = document.querySelectorAll(".leg-row");
    expect([...legs].map((r) => [r.children[1].textContent, r.children[2].textContent, r.children[4].textContent])).toEqual([
      ["Entry #1", "2020-01-03", "101"],
      ["Entry #2", "2020-01-06", "102.5"],
      ["Entry #3", "2020-01-07", "103"],
    ]);
    fireEvent.click(document.querySelectorAll(".trades-table tbody tr")[1]);
    expect(document.querySelectorAll(".leg-row")).toHaveLength(0);
  });
});
