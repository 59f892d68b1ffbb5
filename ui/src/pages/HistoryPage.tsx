// Placeholder until the page is built.
export function HistoryPage() {
  return <div className="page-placeholder" data-page="HistoryPage" />;
}
