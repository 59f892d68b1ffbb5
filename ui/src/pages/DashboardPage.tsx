// Placeholder until the page is built.
export function DashboardPage() {
  return <div className="page-placeholder" data-page="DashboardPage" />;
}
