// Placeholder until the page is built.
export function DataSourcesPage() {
  return <div className="page-placeholder" data-page="DataSourcesPage" />;
}
