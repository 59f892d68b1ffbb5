// Placeholder until the page is built.
export function BacktestResultPage() {
  return <div className="page-placeholder" data-page="BacktestResultPage" />;
}
