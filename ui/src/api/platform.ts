// The platform calls of the page besides the application's commands, each
// one invoke of a granted "plugin:" name.
import { registerChannel } from "./events";
import { invoke } from "./invoke";

// The update the updater offers. `rid` names it for the download.
export interface UpdateInfo {
  available: boolean;
  version: string;
  body?: string | null;
  currentVersion?: string;
  date?: string | null;
  rid: number;
  [key: string]: unknown;
}

// Every link that leaves the application opens in the system browser;
// the page itself never navigates away. `with` is left out: the default handler.
export function openExternalUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

// One folder; null when the dialog is cancelled.
export function openFolderDialog(): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { options: { directory: true, multiple: false } });
}

let lastUpdate: UpdateInfo | null = null;

// The available update, or null when the running version is current.
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const answer = await invoke<UpdateInfo | null>("plugin:updater|check", {});
  lastUpdate = answer && answer.available !== false ? answer : null;
  return lastUpdate;
}

// Downloads, verifies and installs the update (the last one found unless
// another `rid` is given); progress messages go to onProgress.
export async function downloadAndInstallUpdate(
  onProgress?: (message: unknown) => void,
  rid: number | undefined = lastUpdate?.rid,
): Promise<void> {
  if (rid === undefined) throw "No update to install";
  const channel = registerChannel(onProgress ?? (() => {}));
  try {
    await invoke<void>("plugin:updater|download_and_install", { onEvent: channel.id, rid });
  } finally {
    channel.close();
  }
}

export function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}
