// Placeholder until the page is built.
export function BacktestSetupPage() {
  return <div className="page-placeholder" data-page="BacktestSetupPage" />;
}
