// Placeholder until the page is built.
export function ImportPage() {
  return <div className="page-placeholder" data-page="ImportPage" />;
}
