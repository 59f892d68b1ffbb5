// Instruments as the back end lists them, and their types: the option value
// that update_instrument takes, the type name listed instruments carry, and
// the label.
import type { MessageId } from "../../i18n";
import type { InstrumentTypeValue } from "../import/importTypes";

export type { Instrument, PriceSummary } from "../../api/types";

export type UpdateInstrumentRequest = {
  id: number;
  code: string;
  name: string;
  instrument_type: InstrumentTypeValue;
  market_name: string | null;
};

export const INSTRUMENT_TYPE_OPTIONS: ReadonlyArray<{
  value: InstrumentTypeValue;
  listed: string;
  labelKey: MessageId;
}> = [
  { value: "stock", listed: "Stock", labelKey: "import.typeStock" },
  { value: "etf", listed: "Etf", labelKey: "import.typeEtf" },
  { value: "reit", listed: "Reit", labelKey: "import.typeReit" },
  { value: "other", listed: "OtherUncategorized", labelKey: "import.typeOther" },
];

export function typeOptionOfListed(listed: string) {
  return INSTRUMENT_TYPE_OPTIONS.find((option) => option.listed === listed);
}

// The edit form starts on the listed type's option; a type outside the table
// (not one the back end writes) starts on "stock", the import's default.
export function optionValueOfListed(listed: string): InstrumentTypeValue {
  return typeOptionOfListed(listed)?.value ?? "stock";
}
