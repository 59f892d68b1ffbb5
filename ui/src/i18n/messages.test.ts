import { beforeEach, describe, expect, it } from "vitest";
import { en } from "./en";
import { i18n, t, tDynamic, labelFromData, switchLanguage, type MessageId } from "./index";
import { ja } from "./ja";
import { resolveStartLanguage } from "./language";

// Every group with its keys in table order, as the pages use them.
const GROUPS: Record<string, string> = {
  app: "name, subtitle",
  onboarding: "stepTitle1, stepTitle2, stepTitle3, tosText, agreeCheck, dataResponsibilityCheck, rakuten, yahoo, customCsv, csvOnly, storageLocalOnly, next, back, startButton",
  nav: "dashboard, import, instruments, backtest, history, compare, settings, dataSources, sectionData, sectionBacktest",
  common: "save, cancel, confirmDelete, delete, edit, loading, close, search, run, back, next, prev, noData, deleting, selected, switchLanguage, saving, searching, paginationInfo, select",
  theme: "toDark, toLight",
  import: "title, csvFile, dragAndDrop, or, selectFile, selectedFile, csvOnly, instrumentCode, codePlaceholder, instrumentName, namePlaceholder, instrumentType, typeStock, typeEtf, typeReit, typeOther, market, marketPlaceholder, runImport, importing, fileAndCodeRequired, fileTooLarge, codeRequired, importComplete, resultCode, resultSourceType, resultRowCount, warningCount, goToBacktest, formatTitle, formatBroker, formatTool, formatMethod, formatSbi, formatSbiTool, formatSbiMethod, formatRakuten, formatRakutenTool, formatRakutenMethod, formatYahoo, formatYahooTool, formatYahooMethod, formatInvesting, formatInvestingTool, formatInvestingMethod, formatYahooUs, formatYahooUsTool, formatYahooUsMethod, formatOther, formatOtherTool, formatOtherMethod, formatNote, formatAdjNote, diagnosisTitle, diagnosisFormat, diagnosisMarket, diagnosisDateRange, diagnosisRowCount, diagnosisAdjustedPrices, diagnosisAdjustedYes, diagnosisAdjustedNo, diagnosisGaps, diagnosisOhlcWarnings, diagnosisNoIssues, diagnosisMarketUnknown",
  instruments: "title, searchLabel, searchPlaceholder, code, name, type, market, dataCount, period, actions, codeAndNameRequired, updated, updateError, notFound, cancelEdit, marketFilter, marketAll, marketJP, marketUS, sectorFilter, sectorAll",
  backtest: "setupTitle, resultTitle, historyTitle, compareTitle, nameLabel, namePlaceholder, instrumentLabel, instrumentPlaceholder, instrumentRequired, fromDate, toDate, fromDateRequired, toDateRequired, runBacktest, running, cancelRun, cancelledMessage, sectionInstrument, sectionPeriod, sectionStrategy, sectionExecution, sectionCapital, presetConservative, presetStandard, presetAggressive, orderType, orderMarket, orderLimit, orderStop, orderMarketDesc, orderLimitDesc, orderStopDesc, offsetLabel, offsetPlaceholder, lotSize, lotSizeDesc, orderValidityDays, orderValidityDaysDesc, allowShort, allowShortDesc, initialCash, positionSizing, sizingAllIn, sizingFixedShares, sizingFixedAmount, periodicBuySizingNote, historyTagSizingAllIn, historyTagSizingShares, historyTagSizingAmount, historyTagTP, historyTagSL, historyTagShort, historyTagLimit, historyTagStop, sharesLabel, investmentAmount, commissionRate, commissionMin, slippageRate, benchmark, benchmarkNone, benchmarkDesc, takeProfit, takeProfitPlaceholder, stopLoss, stopLossPlaceholder, fixedSharesRoundDown, executionPreview, previewInitialCash, previewLotSize, previewOrderType, previewValidity, previewValidityDays, previewDataCount, previewMinBars, insufficientData, lotSizeUnit, summaryTitle, summaryInstrument, summaryPeriod, summaryStrategy, summaryOrder, summaryCapital, summaryUnit, summaryShort, summaryShortEnabled, summaryTakeProfit, summaryStopLoss, summaryNotSelected, summaryNotSet, cloneDiffTitle, cloneDiffFromDate, cloneDiffToDate, cloneDiffInitialCash, cloneDiffStrategy, cloneDiffCommissionRate, cloneDiffSlippageRate, cloneDiffLotSize, cloneDiffOrderValidityDays, invalidId, strategyLabel, periodLabel, tradeCount, statusLabel, adjustmentMethod, adjustment_none, adjustment_split_only, adjustment_split_and_dividend, adjustment_dividend_only, comparisonSelectTarget, comparisonPreviousRun, comparisonNone, comparisonDiff, backToHistory, copyResults, cloneAndEdit, exportCsv, reRun, reRunHint, reRunning, reRunFailed, disclaimer, csvHeaderNo, csvHeaderDirection, csvHeaderEntryDate, csvHeaderExitDate, csvHeaderEntryPrice, csvHeaderExitPrice, csvHeaderQuantity, csvHeaderPnl, metricsText, historyFilterName, historyFilterNamePlaceholder, historyFilterStatus, historyFilterInstrument, historyFilterInstrumentAll, historyStatusAll, historyStatusCompleted, historyStatusFailed, historyStatusRunning, historyHeaderName, historyHeaderInstrument, historyHeaderStrategy, historyHeaderStatus, historyHeaderPeriod, historyHeaderCreatedAt, historyHeaderTags, historyEmpty, historyTagShares, historyTagCarryOver, historyClone, historyDelete, historyDeleteConfirm, historyDeleteSuccess, historyDeleteError, historyHeaderActions, historyFilterFavorite, addTag, addMemo, compareSelectA, compareSelectB, compareMetric, compareDiff, compareChartTitle, compareSelectPrompt",
  audit: "title, allPassed, insufficientData, lowDataCount, highCommission, highSlippage, cannotAfford, fixedAmountExceedsCash, shortPeriod, longPeriod, categoryData, categoryCost, categorySizing, categoryPeriod",
  strategy: "MovingAverageCross, Breakout, RsiReversal, BollingerBands, DeviationRate, BuyAndHold, PeriodicBuy, Macd, Stochastic, DonchianBreakout, combined, moving_average_cross, breakout, rsi_reversal, bollinger_bands, deviation_rate, buy_and_hold, periodic_buy, macd, stochastic, donchian_breakout, slotTitle, strategyType, addStrategy, addStrategyMax, noParams, warmupBars, combiningMode, modeUnanimous, modeMajority, modeAny, descMovingAverageCross, descBreakout, descRsiReversal, descBollingerBands, descDeviationRate, descBuyAndHold, descPeriodicBuy, descMacd, descStochastic, descDonchianBreakout, descUnanimous, descMajority, descAny, exampleUnanimous, exampleMajority, exampleAny",
  params: "shortPeriod, longPeriod, entryPeriod, exitPeriod, rsiPeriod, oversold, overbought, period, stdDevMultiplier, buyThreshold, sellThreshold, intervalDays, signalPeriod, kPeriod, dPeriod, hintShortPeriod, hintLongPeriod, hintEntryPeriod, hintExitPeriod, hintPeriod, hintOversold, hintOverbought, hintStdDevMultiplier, hintBuyThreshold, hintSellThreshold, hintFastPeriod, hintSlowPeriod, hintSignalPeriod, hintKPeriod, hintDPeriod, hintIntervalDays",
  metrics: "totalReturn, totalReturnTooltip, cagr, cagrTooltip, maxDrawdown, maxDrawdownTooltip, winRate, winRateTooltip, sharpeRatio, sharpeRatioTooltip, profitFactor, profitFactorTooltip, tradeCount, tradeCountTooltip, avgProfit, avgProfitTooltip, avgLoss, avgLossTooltip, benchmarkReturn, benchmarkReturnTooltip, excessReturn, excessReturnTooltip",
  trade: "title, noTrades, number, direction, entryDate, exitDate, entryPrice, exitPrice, quantity, pnl, cumulativePnl, directionLong, directionShort, legCount_long, legCount_short, legLabel_long, legLabel_short",
  chart: "equityCurve, drawdown, exportChartData, csvHeaderDate, csvHeaderEquity, return, annualReturns, yAxisOku, yAxisMan, strategy, benchmark",
  settings: "title, tradingCostTitle, commissionRate, commissionMin, slippageRate, positionSizingTitle, sizingTypeLabel, fixedSharesLabel, fixedAmountLabel, initialCashTitle, initialCashLabel, saveSettings, resetToDefault, loadFailed, saveFailed, saveSuccess, resetSuccess, validationError, languageTitle, languageLabel, languageJa, languageEn, storageTitle, storageLocationLabel, exportTitle, exportDirectoryLabel, exportDirectoryPlaceholder, exportDirectoryBrowse, exportSavedTo, exportFailed, exportDirectoryBrowseFailed",
  dashboard: "title, instrumentCount, latestBacktest, noBacktest, statusLabel, onboardingTitle, onboardingStep1, onboardingStep2, onboardingStep3, goToImport, csvImport, newBacktest",
  status: "Pending, Running, Completed, Failed, Cancelled",
  sourceType: "sbi_hyper_sbi2, rakuten_marketspeed2, yahoo_finance_vip, SbiHyperSbi2, RakutenMarketSpeed2, YahooFinanceVip, investing_com, InvestingCom, yahoo_finance_us, YahooFinanceUs, custom_csv, CustomCsv",
  dataSource: "title, empty, sourceName, sourceType, priceCount, lastSynced, priority, enabled, actions, on, off, delete, confirmDelete, deleteSuccess, deleteFailed, toggleFailed, disabledWarning, type_SbiHyperSbi2, type_RakutenMarketSpeed2, type_YahooFinanceVip, type_InvestingCom, type_YahooFinanceUs, type_CustomCsv",
  combiningMode: "Unanimous, Majority, Any",
  validation: "shortPeriodMin, longPeriodMin, shortLessThanLong, entryPeriodMin, exitPeriodMin, rsiPeriodMin, thresholdNumeric, oversoldMin, overboughtGreaterThanOversold, overboughtMax, periodMin, stdDevNumeric, stdDevMin, deviationThresholdNumeric, buyLessThanSell, intervalMin, signalPeriodMin, kPeriodMin, dPeriodMin, oversoldLessThanOverbought, fastPeriodMin, slowPeriodMin, fastLessThanSlow, dateRangeInvalid, commissionRateRange, commissionMinRange, slippageRateRange, initialCashMin",
  shortcuts: "title, newBacktest, dataImport, history, showShortcuts, closeDialog",
  mapping: "title, description, insufficientColumns, loadSavedMapping, dateCol, openCol, highCol, lowCol, closeCol, volumeCol, dateFormat, delimiter, delimiterComma, delimiterTab, delimiterChanged, hasHeader, saveMappingName, saveMappingPlaceholder, customImport, customImporting",
  corporateAction: "title, manage, add, empty, adjustedPriceNote, date, type, ratio, ratioPlaceholder, actions, type_split, type_reverse_split, type_dividend, value, cashAmount, cashAmountPlaceholder, invalidCashAmount, validationError, invalidRatio",
  sentry: "label, onboarding_hint, settings_title, settings_hint, restart_note, save_success, save_failed",
  legal: "title, terms, privacy, tokushoho, manual",
  error: "unexpected_title, unexpected_body, reload",
  update: "available, newVersion, releaseNotes, installAndRestart, skip, installing, checkNow, upToDate, currentVersion, checkFailed, about",
};

// The texts whose wording carries behaviour, exactly.
const FIXED_TEXTS: [string, string, string][] = [
  ["app.name", "Kovalo", "Kovalo"],
  ["app.subtitle", "バックテストツール", "Backtesting Tool"],
  ["status.Pending", "待機中", "Pending"],
  ["status.Running", "実行中", "Running"],
  ["status.Completed", "完了", "Completed"],
  ["status.Failed", "失敗", "Failed"],
  ["status.Cancelled", "中止", "Cancelled"],
  ["strategy.MovingAverageCross", "移動平均クロス", "Moving Average Cross"],
  ["strategy.Breakout", "ブレイクアウト", "Breakout"],
  ["strategy.RsiReversal", "RSI逆張り", "RSI Reversal"],
  ["strategy.BollingerBands", "ボリンジャーバンド", "Bollinger Bands"],
  ["strategy.DeviationRate", "乖離率", "Deviation Rate"],
  ["strategy.BuyAndHold", "バイ&ホールド", "Buy & Hold"],
  ["strategy.PeriodicBuy", "定期買付", "Periodic Buy"],
  ["strategy.Macd", "MACD", "MACD"],
  ["strategy.Stochastic", "ストキャスティクス", "Stochastic"],
  ["strategy.DonchianBreakout", "ドンチャンブレイクアウト", "Donchian Breakout"],
  ["strategy.combined", "複合戦略", "Combined Strategy"],
  ["combiningMode.Unanimous", "全一致（AND）", "Unanimous (AND)"],
  ["combiningMode.Majority", "多数決", "Majority"],
  ["combiningMode.Any", "いずれか（OR）", "Any (OR)"],
  ["sourceType.SbiHyperSbi2", "SBI証券 HYPER SBI 2", "SBI Securities HYPER SBI 2"],
  ["sourceType.RakutenMarketSpeed2", "楽天証券 MarketSpeed II", "Rakuten Securities MarketSpeed II"],
  ["sourceType.YahooFinanceVip", "Yahoo!ファイナンスVIP倶楽部", "Yahoo! Finance VIP Club"],
  ["sourceType.YahooFinanceUs", "Yahoo Finance (US)", "Yahoo Finance (US)"],
  ["sourceType.CustomCsv", "カスタムCSV", "Custom CSV"],
  ["dataSource.type_SbiHyperSbi2", "SBI HYPER SBI 2", "SBI HYPER SBI 2"],
  ["dataSource.type_RakutenMarketSpeed2", "楽天 MarketSpeed II", "Rakuten MarketSpeed II"],
  ["dataSource.type_YahooFinanceVip", "Yahoo!ファイナンスVIP", "Yahoo! Finance VIP"],
  ["dataSource.type_YahooFinanceUs", "Yahoo Finance (US)", "Yahoo Finance (US)"],
  ["dataSource.type_CustomCsv", "カスタムCSV", "Custom CSV"],
  ["corporateAction.type_split", "株式分割", "Stock Split"],
  ["corporateAction.type_reverse_split", "株式併合", "Reverse Split"],
  ["corporateAction.type_dividend", "配当", "Dividend"],
  ["backtest.adjustment_none", "調整なし", "No adjustment"],
  ["backtest.adjustment_split_only", "分割・併合調整済み", "Split/merge adjusted"],
  ["backtest.adjustment_dividend_only", "配当調整済み", "Dividend adjusted"],
  ["backtest.adjustment_split_and_dividend", "分割・併合・配当調整済み", "Split/merge & dividend adjusted"],
  ["trade.legCount_long", "回買付", " entries"],
  ["trade.legCount_short", "回売付", " entries"],
  ["trade.legLabel_long", "買付#{{n}}", "Entry #{{n}}"],
  ["trade.legLabel_short", "売付#{{n}}", "Entry #{{n}}"],
  ["audit.title", "実行前チェック", "Pre-execution Audit"],
  ["audit.allPassed", "全チェック通過", "All checks passed"],
  ["audit.insufficientData", "データ不足: {{min_bars}}本必要ですが{{price_count}}本しかありません", "Insufficient data: requires {{min_bars}} bars but only {{price_count}} available"],
  ["audit.lowDataCount", "データ本数が少なめです ({{price_count}}本 / 推奨{{min_bars}}本以上)", "Low data count ({{price_count}} bars / recommended {{min_bars}}+)"],
  ["audit.highCommission", "手数料率が高めです ({{rate}})", "Commission rate is high ({{rate}})"],
  ["audit.highSlippage", "スリッページ率が高めです ({{rate}})", "Slippage rate is high ({{rate}})"],
  ["audit.cannotAfford", "初期資金で1ロットも購入できません", "Initial cash cannot afford 1 lot"],
  ["audit.fixedAmountExceedsCash", "固定金額が初期資金を超えています", "Fixed amount exceeds initial cash"],
  ["audit.shortPeriod", "期間が30日未満です", "Period is less than 30 days"],
  ["audit.longPeriod", "期間が20年を超えています", "Period exceeds 20 years"],
  ["audit.categoryData", "データ", "Data"],
  ["audit.categoryCost", "コスト", "Cost"],
  ["audit.categorySizing", "サイジング", "Sizing"],
  ["audit.categoryPeriod", "期間", "Period"],
  ["validation.shortPeriodMin", "短期期間は1以上にしてください", "Short period must be at least 1"],
  ["validation.longPeriodMin", "長期期間は1以上にしてください", "Long period must be at least 1"],
  ["validation.shortLessThanLong", "短期期間は長期期間より小さくしてください", "Short period must be less than long period"],
  ["validation.entryPeriodMin", "エントリー期間は1以上にしてください", "Entry period must be at least 1"],
  ["validation.exitPeriodMin", "エグジット期間は1以上にしてください", "Exit period must be at least 1"],
  ["validation.rsiPeriodMin", "RSI期間は1以上にしてください", "RSI period must be at least 1"],
  ["validation.thresholdNumeric", "売られ過ぎ/買われ過ぎ閾値は数値で入力してください", "Oversold/overbought thresholds must be numeric"],
  ["validation.oversoldMin", "売られ過ぎ閾値は0より大きくしてください", "Oversold threshold must be greater than 0"],
  ["validation.overboughtGreaterThanOversold", "買われ過ぎ閾値は売られ過ぎ閾値より大きくしてください", "Overbought threshold must be greater than oversold threshold"],
  ["validation.overboughtMax", "買われ過ぎ閾値は100未満にしてください", "Overbought threshold must be less than 100"],
  ["validation.periodMin", "期間は1以上にしてください", "Period must be at least 1"],
  ["validation.stdDevNumeric", "標準偏差倍率は数値で入力してください", "Standard deviation multiplier must be numeric"],
  ["validation.stdDevMin", "標準偏差倍率は0より大きくしてください", "Standard deviation multiplier must be greater than 0"],
  ["validation.deviationThresholdNumeric", "閾値は数値で入力してください", "Thresholds must be numeric"],
  ["validation.buyLessThanSell", "買い閾値は売り閾値より小さくしてください", "Buy threshold must be less than sell threshold"],
  ["validation.intervalMin", "間隔は1以上にしてください", "Interval must be at least 1"],
  ["validation.signalPeriodMin", "シグナル期間は1以上にしてください", "Signal period must be at least 1"],
  ["validation.kPeriodMin", "%K期間は1以上にしてください", "%K period must be at least 1"],
  ["validation.dPeriodMin", "%D期間は1以上にしてください", "%D period must be at least 1"],
  ["validation.oversoldLessThanOverbought", "売られ過ぎ閾値は買われ過ぎ閾値より小さくしてください", "Oversold threshold must be less than overbought threshold"],
  ["validation.fastPeriodMin", "短期(Fast)期間は1以上にしてください", "Fast period must be at least 1"],
  ["validation.slowPeriodMin", "長期(Slow)期間は1以上にしてください", "Slow period must be at least 1"],
  ["validation.fastLessThanSlow", "短期(Fast)期間は長期(Slow)期間より小さくしてください", "Fast period must be less than slow period"],
  ["validation.dateRangeInvalid", "開始日は終了日より前にしてください", "Start date must be before end date"],
  ["validation.commissionRateRange", "手数料率は 0〜0.1（10%）の範囲で入力してください", "Commission rate must be between 0 and 0.1 (10%)"],
  ["validation.commissionMinRange", "最低手数料は 0 以上で入力してください", "Minimum commission must be 0 or greater"],
  ["validation.slippageRateRange", "スリッページ率は 0〜0.05（5%）の範囲で入力してください", "Slippage rate must be between 0 and 0.05 (5%)"],
  ["validation.initialCashMin", "初期資金は 0 より大きい値を入力してください", "Initial capital must be greater than 0"],
  ["error.unexpected_title", "予期しないエラーが発生しました", "An unexpected error occurred"],
  ["error.unexpected_body", "アプリケーションで問題が発生しました。ウィンドウを再読み込みしてください。", "The application encountered a problem. Please reload the window."],
  ["error.reload", "再読み込み", "Reload"],
  ["import.csvOnly", "CSVファイルのみ対応しています", "Only CSV files are supported"],
  ["import.fileAndCodeRequired", "ファイルと銘柄コードを入力してください", "Please provide a file and instrument code"],
  ["import.fileTooLarge", "ファイルサイズが大きすぎます（上限: 100MB）", "File is too large (max 100MB)"],
  ["import.codeRequired", "銘柄コードを入力してください", "Please enter an instrument code"],
  ["mapping.delimiterChanged", "区切り文字を変更しました。プレビューは元の区切り文字で表示されています。再インポートしてください。", "Delimiter changed. Preview uses the original delimiter. Please re-import."],
  ["import.diagnosisNoIssues", "問題なし", "No issues found"],
  ["import.diagnosisMarketUnknown", "不明", "Unknown"],
  ["instruments.codeAndNameRequired", "コードと銘柄名は必須です", "Code and name are required"],
  ["instruments.notFound", "銘柄が見つかりません", "No instruments found"],
  ["corporateAction.validationError", "日付を入力してください", "Please enter date"],
  ["corporateAction.invalidCashAmount", "配当額は正の数値を入力してください", "Dividend amount must be a positive number"],
  ["corporateAction.invalidRatio", "比率は正の数値を入力してください", "Ratio must be a positive number"],
  ["dataSource.empty", "データソースが登録されていません。CSVインポートを行うとソースが自動作成されます。", "No data sources registered. Import a CSV file to create one automatically."],
  ["backtest.instrumentRequired", "銘柄を選択してください", "Please select an instrument"],
  ["backtest.fromDateRequired", "開始日を入力してください", "Please enter a start date"],
  ["backtest.toDateRequired", "終了日を入力してください", "Please enter an end date"],
  ["backtest.invalidId", "無効なバックテストIDです", "Invalid backtest ID"],
  ["backtest.cancelledMessage", "バックテストを中止しました。", "Backtest was cancelled."],
  ["settings.loadFailed", "設定の読み込みに失敗しました", "Failed to load settings"],
  ["settings.saveFailed", "設定の保存に失敗しました", "Failed to save settings"],
  ["settings.validationError", "入力内容にエラーがあります", "There are validation errors"],
  ["settings.exportFailed", "保存に失敗しました", "Failed to save file"],
  ["settings.exportDirectoryBrowseFailed", "フォルダの選択に失敗しました", "Failed to open folder picker"],
  ["update.checkFailed", "確認に失敗しました", "Update check failed"],
  ["common.paginationInfo", "{{current}} / {{total}}", "{{current}} / {{total}}"],
  ["import.selectedFile", "選択中: {{name}}", "Selected: {{name}}"],
  ["import.importComplete", "インポート完了: {{count}}件のデータを取り込みました", "Import complete: {{count}} records imported"],
  ["import.warningCount", "警告: {{count}}件", "Warnings: {{count}}"],
  ["instruments.updateError", "更新エラー: {{error}}", "Update error: {{error}}"],
  ["backtest.historyTagSizingShares", "固定{{shares}}株", "Fixed {{shares}} shares"],
  ["backtest.historyTagSizingAmount", "固定金額 {{amount}}", "Fixed {{amount}}"],
  ["backtest.historyTagTP", "利確{{pct}}%", "TP {{pct}}%"],
  ["backtest.historyTagSL", "損切{{pct}}%", "SL {{pct}}%"],
  ["backtest.historyTagLimit", "指値{{pct}}%", "Limit {{pct}}%"],
  ["backtest.historyTagStop", "逆指値{{pct}}%", "Stop {{pct}}%"],
  ["backtest.fixedSharesRoundDown", "→ {{shares}}株に切り下げ", "→ rounded down to {{shares}} shares"],
  ["backtest.previewValidityDays", "{{days}}日", "{{days}} days"],
  ["backtest.insufficientData", "データ不足: {{count}}件のデータに対して最低{{required}}件必要です。より多くのデータをインポートするか、戦略を変更してください。", "Insufficient data: {{count}} bars available but {{required}} required. Import more data or change strategy."],
  ["backtest.lotSizeUnit", "{{size}}株", "{{size}} shares"],
  ["backtest.comparisonPreviousRun", "前回 ({{name}})", "Previous ({{name}})"],
  ["backtest.reRunFailed", "再実行エラー: {{error}}", "Re-run failed: {{error}}"],
  ["backtest.metricsText", "バックテスト: {{name}}\n戦略: {{strategy}}\n期間: {{from}} ~ {{to}}\n取引回数: {{tradeCount}}\nトータルリターン: {{totalReturn}}%\nCAGR: {{cagr}}%\n最大ドローダウン: {{maxDrawdown}}%\n勝率: {{winRate}}%\nシャープレシオ: {{sharpe}}\nプロフィットファクター: {{profitFactor}}\n平均利益: {{avgProfit}}\n平均損失: {{avgLoss}}", "Backtest: {{name}}\nStrategy: {{strategy}}\nPeriod: {{from}} ~ {{to}}\nTrade Count: {{tradeCount}}\nTotal Return: {{totalReturn}}%\nCAGR: {{cagr}}%\nMax Drawdown: {{maxDrawdown}}%\nWin Rate: {{winRate}}%\nSharpe Ratio: {{sharpe}}\nProfit Factor: {{profitFactor}}\nAvg Profit: {{avgProfit}}\nAvg Loss: {{avgLoss}}"],
  ["backtest.historyTagShares", "{{size}}株", "{{size}} shares"],
  ["backtest.historyTagCarryOver", "持越{{days}}日", "carry {{days}}d"],
  ["backtest.historyDeleteError", "削除に失敗しました: {{error}}", "Failed to delete: {{error}}"],
  ["strategy.slotTitle", "戦略 {{index}}", "Strategy {{index}}"],
  ["strategy.warmupBars", "ウォームアップ: {{bars}}バー必要", "Warmup: {{bars}} bars required"],
  ["chart.return", "リターン: {{pct}}%", "Return: {{pct}}%"],
  ["chart.yAxisOku", "{{value}}億", "{{value}}B"],
  ["chart.yAxisMan", "{{value}}万", "{{value}}M"],
  ["settings.exportSavedTo", "保存しました: {{path}}", "Saved: {{path}}"],
  ["dataSource.deleteFailed", "削除に失敗しました: {{error}}", "Delete failed: {{error}}"],
  ["dataSource.toggleFailed", "切替に失敗しました: {{error}}", "Toggle failed: {{error}}"],
  ["mapping.insufficientColumns", "CSVのカラム数が不足しています（{{count}}列）。日付・始値・高値・安値・終値・出来高の最低6列が必要です。", "CSV has insufficient columns ({{count}} columns). At least 6 columns are required: Date, Open, High, Low, Close, Volume."],
  ["update.newVersion", "バージョン {{version}} が利用可能です", "Version {{version}} is available"],
  ["sourceType.InvestingCom", "Investing.com", "Investing.com"],
  ["dataSource.type_InvestingCom", "Investing.com", "Investing.com"],
];

type Table = Record<string, Record<string, string>>;

function ids(table: Table): string[] {
  return Object.entries(table).flatMap(([group, keys]) => Object.keys(keys).map((key) => `${group}.${key}`));
}

function textOf(table: Table, id: string): string | undefined {
  const dot = id.indexOf(".");
  return table[id.slice(0, dot)]?.[id.slice(dot + 1)];
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
}

describe("message table", () => {
  it("holds the 28 groups with their keys in order, 626 ids in both languages", () => {
    expect(Object.keys(ja)).toEqual(Object.keys(GROUPS));
    for (const [group, keys] of Object.entries(GROUPS)) {
      expect(Object.keys((ja as Table)[group]), group).toEqual(keys.split(", "));
    }
    expect(ids(ja)).toHaveLength(626);
    expect(ids(en)).toEqual(ids(ja));
  });

  it("has the same placeholders in both languages and no empty text", () => {
    for (const id of ids(ja)) {
      const jaText = textOf(ja, id)!;
      const enText = textOf(en, id)!;
      expect(placeholders(enText), id).toEqual(placeholders(jaText));
      expect(jaText.length, id).toBeGreaterThan(0);
      expect(enText.length, id).toBeGreaterThan(0);
    }
  });

  it.each(FIXED_TEXTS)("%s reads exactly", (id, jaText, enText) => {
    expect(textOf(ja, id)).toBe(jaText);
    expect(textOf(en, id)).toBe(enText);
  });

  it("gives each snake-case twin the text of its variant name", () => {
    const twins: [string, string][] = [
      ["strategy.moving_average_cross", "strategy.MovingAverageCross"],
      ["strategy.donchian_breakout", "strategy.DonchianBreakout"],
      ["strategy.buy_and_hold", "strategy.BuyAndHold"],
      ["sourceType.yahoo_finance_us", "sourceType.YahooFinanceUs"],
      ["sourceType.sbi_hyper_sbi2", "sourceType.SbiHyperSbi2"],
      ["sourceType.rakuten_marketspeed2", "sourceType.RakutenMarketSpeed2"],
      ["sourceType.yahoo_finance_vip", "sourceType.YahooFinanceVip"],
      ["sourceType.investing_com", "sourceType.InvestingCom"],
      ["sourceType.custom_csv", "sourceType.CustomCsv"],
    ];
    for (const [snake, variant] of twins) {
      expect(textOf(ja, snake), snake).toBe(textOf(ja, variant));
      expect(textOf(en, snake), snake).toBe(textOf(en, variant));
    }
    const strategies = Object.keys(ja.strategy).filter((key) => /^[A-Z]/.test(key));
    for (const key of strategies) {
      const snake = key.replace(/(?<!^)([A-Z])/g, "_$1").toLowerCase();
      expect(textOf(ja, `strategy.${snake}`), snake).toBe(textOf(ja, `strategy.${key}`));
    }
  });
});

describe("lookup", () => {
  beforeEach(() => switchLanguage("ja"));

  it("fills placeholders, in both languages, without escaping", () => {
    switchLanguage("en");
    expect(t("audit.lowDataCount", { price_count: 120, min_bars: 200 })).toBe(
      "Low data count (120 bars / recommended 200+)",
    );
    switchLanguage("ja");
    expect(t("audit.lowDataCount", { price_count: 120, min_bars: 200 })).toBe(
      "データ本数が少なめです (120本 / 推奨200本以上)",
    );
    expect(t("instruments.updateError", { error: "<b>&\"x\"</b> {{name}}" })).toBe(
      "更新エラー: <b>&\"x\"</b> {{name}}",
    );
  });

  it("selects context variants, and a count selects no plural form", () => {
    switchLanguage("en");
    expect(t("trade.legCount", { context: "long" })).toBe(" entries");
    expect(t("trade.legLabel", { context: "short", n: 2 })).toBe("Entry #2");
    expect(t("import.importComplete", { count: 1 })).toBe("Import complete: 1 records imported");
    switchLanguage("ja");
    expect(`3${t("trade.legCount", { context: "long" })}`).toBe("3回買付");
    expect(t("trade.legLabel", { context: "short", n: 2 })).toBe("売付#2");
  });

  it("resolves current language, then English, then the default, then the id", () => {
    i18n.addResource("en", "translation", "common.onlyInEnglish", "English only");
    try {
      expect(tDynamic("common.onlyInEnglish")).toBe("English only");
    } finally {
      i18n.removeResourceBundle("en", "translation");
      i18n.addResourceBundle("en", "translation", en);
    }
    expect(tDynamic("error.nowhere", { defaultValue: "A default" })).toBe("A default");
    expect(tDynamic("error.nowhere")).toBe("error.nowhere");
    // The default never hides a text the table has.
    expect(tDynamic("error.reload", { defaultValue: "Reload" })).toBe("再読み込み");
  });

  it("shows a value the table does not know as sent, never as a dotted id", () => {
    expect(labelFromData("status.", "Completed")).toBe("完了");
    expect(labelFromData("status.", "Archived")).toBe("Archived");
    expect(labelFromData("status.", "a:b")).toBe("a:b");
  });

  it("rejects a mistyped static id at the type check", () => {
    const good: MessageId = "common.save";
    // @ts-expect-error not an id of the table
    const bad: MessageId = "common.saev";
    // @ts-expect-error not an id of the table
    const call = () => t("nav.dashbord");
    expect([good, bad, typeof call]).toHaveLength(3);
  });
});

describe("start language", () => {
  it.each([
    ["ja", "en-US", "ja"],
    ["en", "ja-JP", "en"],
    ["fr", "ja-JP", "ja"],
    [null, "ja-JP", "ja"],
    [null, "ja", "ja"],
    [null, "en-GB", "en"],
    [null, "zh-CN", "en"],
    ["fr", "en-GB", "en"],
    [null, undefined, "en"],
  ] as const)("stored %s with system %s gives %s", (stored, system, expected) => {
    expect(resolveStartLanguage(stored, system)).toBe(expected);
  });
});
