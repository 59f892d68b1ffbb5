// Stored time stamps are UTC without a zone ("2026-01-05 09:30:00"); the
// pages show them in the web view's own local date and time format.
export function storedUtcToLocal(stamp: string): string {
  const date = new Date(`${stamp.replace(" ", "T")}Z`);
  return Number.isNaN(date.getTime()) ? stamp : date.toLocaleString();
}
