// Instrument types: the option value that update_instrument takes, the type
// name that listed instruments carry, and the label.
import type { InstrumentTypeValue } from "../import/importTypes";

export const INSTRUMENT_TYPE_OPTIONS: ReadonlyArray<{
  value: InstrumentTypeValue;
  listed: string;
  labelKey: string;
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
