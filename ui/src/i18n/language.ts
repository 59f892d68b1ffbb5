// The interface language at start: a stored choice when it is one we have,
// else the web view's language. Only the settings page stores a choice.
export type Language = "ja" | "en";

export const LANGUAGE_STORAGE_KEY = "kovalo-lang";

export function isLanguage(value: unknown): value is Language {
  return value === "ja" || value === "en";
}

// The system's language: Japanese for any "ja" tag (ja, ja-JP), else English.
export function languageOfSystem(tag: string | undefined | null): Language {
  return typeof tag === "string" && tag.toLowerCase().startsWith("ja") ? "ja" : "en";
}

export function resolveStartLanguage(stored: string | null | undefined, systemTag: string | undefined | null): Language {
  return isLanguage(stored) ? stored : languageOfSystem(systemTag);
}

function readStored(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    // Storage can be unavailable; the system language then decides.
    return null;
  }
}

export function systemLanguage(): Language {
  return languageOfSystem(typeof navigator === "undefined" ? undefined : navigator.language);
}

export function startLanguage(): Language {
  return resolveStartLanguage(readStored(), typeof navigator === "undefined" ? undefined : navigator.language);
}

// For the settings page: the one place that keeps a choice across starts.
export function storeLanguage(language: Language): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // Without storage the choice lasts until the window closes.
  }
}
