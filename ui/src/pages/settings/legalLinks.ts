// The product web site's pages that the legal links open in the system
// browser.
import type { MessageId } from "../../i18n";

const SITE = "https://kovalo.melvane.jp";

export interface LegalLink {
  labelKey: MessageId;
  url: string;
}

export const TERMS_LINK: LegalLink = { labelKey: "legal.terms", url: `${SITE}/terms` };
export const PRIVACY_LINK: LegalLink = { labelKey: "legal.privacy", url: `${SITE}/privacy` };

export const LEGAL_LINKS: readonly LegalLink[] = [
  TERMS_LINK,
  PRIVACY_LINK,
  { labelKey: "legal.tokushoho", url: `${SITE}/tokushoho` },
  { labelKey: "legal.manual", url: `${SITE}/manual` },
];
