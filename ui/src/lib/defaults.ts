// Defaults and timings that pages share. Money and rates are decimal texts
// (they travel to the back end as typed); counts and timings are numbers.
export const UI_DEFAULTS = {
  INITIAL_CASH: "10000000",
  COMMISSION_RATE: "0.001",
  COMMISSION_MINIMUM: "0",
  SLIPPAGE_RATE: "0.001",
  FIXED_SHARES: 100,
  FIXED_AMOUNT: "1000000",
  LOT_SIZE: 100,
  ORDER_VALIDITY_DAYS: 1,
  SEARCH_DEBOUNCE_MS: 300,
  CHART_HEIGHT: 320,
  TOAST_DURATION_MS: 3000,
  TABLE_PAGE_SIZE: 50,
} as const;

export interface Market {
  lotSize: number;
  currency: string;
}

export const MARKETS = {
  JP: { lotSize: 100, currency: "¥" },
  US: { lotSize: 1, currency: "$" },
} as const satisfies Record<string, Market>;

export type MarketCode = keyof typeof MARKETS;

// A market code that is absent or unknown counts as JP.
export function marketOf(code: string | null | undefined): Market {
  return code === "US" ? MARKETS.US : MARKETS.JP;
}
