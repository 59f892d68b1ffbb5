import { useTranslation } from "react-i18next";

export type Translate = (id: string, params?: Record<string, unknown>) => string;

// The translation function for ids this page builds from data (kinds, field
// names, audit keys): the table's type only knows literal ids. Going through
// the hook keeps the re-render on a change of language.
export function useMessages(): Translate {
  const { t } = useTranslation();
  return t as unknown as Translate;
}
