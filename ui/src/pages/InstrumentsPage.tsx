// Placeholder until the page is built.
export function InstrumentsPage() {
  return <div className="page-placeholder" data-page="InstrumentsPage" />;
}
