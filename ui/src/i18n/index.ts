// The message table and its lookup. Texts are looked up by dotted id
// ("group.key") in the current language, then in English, then the given
// default, then the id itself. Parameters are inserted as they are: every
// text is rendered as plain text, never as markup, so nothing is escaped.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./en";
import { ja } from "./ja";
import { startLanguage, type Language } from "./language";

type Table = typeof ja;

// Every static id; a mistyped id in a page fails the type check.
export type MessageId = {
  [G in keyof Table]: `${G & string}.${keyof Table[G] & string}`;
}[keyof Table];

// Ids looked up with a context (the trade's direction): "trade.legCount"
// with context "long" reads "trade.legCount_long".
export type ContextMessageId = MessageId extends infer I ? (I extends `${infer B}_long` ? B : never) : never;

export type MessageParams = Record<string, unknown> & { context?: string; defaultValue?: string };

declare module "i18next" {
  interface CustomTypeOptions {
    resources: { translation: Table };
    defaultNS: "translation";
    nsSeparator: false;
  }
}

export const i18n = i18next.createInstance();

void i18n.use(initReactI18next).init({
  resources: { ja: { translation: ja }, en: { translation: en } },
  lng: startLanguage(),
  fallbackLng: "en",
  supportedLngs: ["ja", "en"],
  // Ids built from data may hold any character; ":" must not pick a namespace.
  nsSeparator: false,
  keySeparator: ".",
  interpolation: { escapeValue: false, skipOnVariables: true },
  returnNull: false,
  initAsync: false,
});

// Sets the language before the first page is drawn (the start's first step).
export function setupMessages(language: Language = startLanguage()): void {
  if (i18n.language !== language) void i18n.changeLanguage(language);
}

export function currentLanguage(): Language {
  return i18n.language === "en" ? "en" : "ja";
}

// Changes the language of the running page only; nothing is stored.
export function switchLanguage(language: Language): void {
  void i18n.changeLanguage(language);
}

type LooseT = (id: string, params?: Record<string, unknown>) => string;

export function t(id: MessageId | ContextMessageId, params?: MessageParams): string {
  return (i18n.t as unknown as LooseT)(id, params);
}

// Lookup of an id built from a value the back end sends; answers the id
// itself when neither language has it.
export function tDynamic(id: string, params?: Record<string, unknown>): string {
  return (i18n.t as unknown as LooseT)(id, params);
}

// A label built from data: the raw value when the table has no such id, so a
// value we do not know is shown as sent, never as a dotted id.
export function labelFromData(prefix: string, value: string): string {
  const id = prefix + value;
  const text = tDynamic(id);
  return text === id ? value : text;
}
