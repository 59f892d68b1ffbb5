// The settings form as the page holds it (every input as text), its check
// before a save, and the `UserSettings` object that a save sends.
import type { UserSettings } from "../../api/types";
import type { MessageId } from "../../i18n";
import { UI_DEFAULTS } from "../../lib/defaults";

export type SizingType = "AllIn" | "FixedShares" | "FixedAmount";
export const SIZING_TYPES: readonly SizingType[] = ["AllIn", "FixedShares", "FixedAmount"];

export interface SettingsForm {
  commissionRate: string;
  commissionMinimum: string;
  slippageRate: string;
  sizingType: SizingType;
  fixedShares: string;
  fixedAmount: string;
  initialCash: string;
  exportDirectory: string;
}

export type ValidatedField = "commissionRate" | "commissionMinimum" | "slippageRate" | "initialCash";
export type SettingsErrors = Partial<Record<ValidatedField, MessageId>>;

// An empty text reads as 0; a text that is no number does not read.
function readNumber(text: string): number {
  return text === "" ? 0 : Number(text);
}

function failsRange(text: string, max?: number): boolean {
  const n = readNumber(text);
  return Number.isNaN(n) || n < 0 || (max !== undefined && n > max);
}

// The page's own limits; the command checks only that the numbers read and
// are not negative.
export function validateSettings(form: Pick<SettingsForm, ValidatedField>): SettingsErrors {
  const errors: SettingsErrors = {};
  if (failsRange(form.commissionRate, 0.1)) errors.commissionRate = "validation.commissionRateRange";
  if (failsRange(form.commissionMinimum)) errors.commissionMinimum = "validation.commissionMinRange";
  if (failsRange(form.slippageRate, 0.05)) errors.slippageRate = "validation.slippageRateRange";
  const cash = readNumber(form.initialCash);
  if (Number.isNaN(cash) || cash <= 0) errors.initialCash = "validation.initialCashMin";
  return errors;
}

export function hasErrors(errors: SettingsErrors): boolean {
  return Object.keys(errors).length > 0;
}

export function settingsToSave(form: SettingsForm): UserSettings {
  const shares = Number(form.fixedShares);
  const folder = form.exportDirectory.trim();
  return {
    default_commission_rate: form.commissionRate,
    default_commission_minimum: form.commissionMinimum,
    default_slippage_rate: form.slippageRate,
    default_sizing_type: form.sizingType,
    // A text that reads as no number is sent as null, as JSON would write NaN.
    default_fixed_shares: form.sizingType === "FixedShares" && !Number.isNaN(shares) ? shares : null,
    default_fixed_amount: form.sizingType === "FixedAmount" ? form.fixedAmount : null,
    default_initial_cash: form.initialCash,
    export_directory: folder === "" ? null : folder,
  };
}

function isSizingType(value: string): value is SizingType {
  return (SIZING_TYPES as readonly string[]).includes(value);
}

// The form filled from a `get_settings` answer. A stored sizing type that is
// none of the three (reading never validates) leaves the form's choice.
export function formFromSettings(settings: UserSettings, current: SettingsForm): SettingsForm {
  return {
    commissionRate: settings.default_commission_rate,
    commissionMinimum: settings.default_commission_minimum,
    slippageRate: settings.default_slippage_rate,
    sizingType: isSizingType(settings.default_sizing_type) ? settings.default_sizing_type : current.sizingType,
    fixedShares: String(settings.default_fixed_shares ?? UI_DEFAULTS.FIXED_SHARES),
    fixedAmount: settings.default_fixed_amount ?? UI_DEFAULTS.FIXED_AMOUNT,
    initialCash: settings.default_initial_cash,
    exportDirectory: settings.export_directory ?? "",
  };
}

// The form of a reset; the consent switch goes back on and the language to
// the system's.
export const SETTINGS_DEFAULTS: SettingsForm = {
  commissionRate: UI_DEFAULTS.COMMISSION_RATE,
  commissionMinimum: UI_DEFAULTS.COMMISSION_MINIMUM,
  slippageRate: UI_DEFAULTS.SLIPPAGE_RATE,
  sizingType: "AllIn",
  fixedShares: String(UI_DEFAULTS.FIXED_SHARES),
  fixedAmount: UI_DEFAULTS.FIXED_AMOUNT,
  initialCash: UI_DEFAULTS.INITIAL_CASH,
  exportDirectory: "",
};
