// The format guide's rows: the broker or site, the tool that exports the
// file (with the vendor's own help or product page), and how to export.

import type { MessageId } from "../../i18n";

export interface FormatGuideRow {
  brokerKey: MessageId;
  toolKey: MessageId;
  methodKey: MessageId;
  url: string | null;
}

export const FORMAT_GUIDE: ReadonlyArray<FormatGuideRow> = [
  {
    brokerKey: "import.formatSbi",
    toolKey: "import.formatSbiTool",
    methodKey: "import.formatSbiMethod",
    url: "https://go.sbisec.co.jp/tool/tool_hypersbi2.html",
  },
  {
    brokerKey: "import.formatRakuten",
    toolKey: "import.formatRakutenTool",
    methodKey: "import.formatRakutenMethod",
    url: "https://marketspeed.jp/ms2/onlinehelp/",
  },
  {
    brokerKey: "import.formatYahoo",
    toolKey: "import.formatYahooTool",
    methodKey: "import.formatYahooMethod",
    url: "https://support.yahoo-net.jp/PccFinance/s/",
  },
  {
    brokerKey: "import.formatInvesting",
    toolKey: "import.formatInvestingTool",
    methodKey: "import.formatInvestingMethod",
    url: "https://www.investing.com/equities/",
  },
  {
    brokerKey: "import.formatYahooUs",
    toolKey: "import.formatYahooUsTool",
    methodKey: "import.formatYahooUsMethod",
    url: "https://finance.yahoo.com/about/plans/",
  },
  {
    brokerKey: "import.formatOther",
    toolKey: "import.formatOtherTool",
    methodKey: "import.formatOtherMethod",
    url: null,
  },
];
