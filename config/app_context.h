// The application's whole configuration as one value, built once at start-up
// from built-in data and read-only afterwards. Nothing of it is read from
// disk at run time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.h"
#include "config/grant.h"
#include "config/policy.h"
#include "core/result.h"

namespace kovalo::config {

struct SemanticVersion {
    uint64_t major = 0, minor = 0, patch = 0;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH" with plain decimal parts; none otherwise.
Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct WindowConfig {
    std::string label;
    std::string url;  // a path inside the asset table
    std::string title;
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    bool centered = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    // The shell does not take dropped files: the page receives them through
    // the web view's own drag-and-drop events.
    bool drag_drop_enabled = false;
    bool zoom_hotkeys = false;
    bool incognito = false;
};

struct BuildSection {
    std::string frontend_dist;  // relative to the native project
    std::string dev_url;        // development executables only
};

struct UpdaterSection {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::vector<std::string> authors;
    std::string description;
    std::string crate_name;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top down
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;
    std::vector<PolicyDirective> security_policy;
    BuildSection build;
    std::vector<std::string> bundle_icons;
    UpdaterSection updater;
    PackageInfo package;
    Icon default_icon;
    AssetProvider assets;
    CapabilityGrant grant;
    std::string crash_report_dsn;

    const WindowConfig* window(std::string_view label) const;
    std::string policy() const { return policy_text(security_policy); }
};

// Everything above from built-in data and the given table; no file, network
// or registry access. Fails only when a built-in value does not parse.
Result<AppContext, std::string> build_generated_context(EmbeddedAssetTable assets);

}  // namespace kovalo::config
