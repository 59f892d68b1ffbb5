/*
 * Assembles the application's context from fixed values, build settings and the assets handed in.
 * The version text is parsed first and the updater address checked next, and a failure in either
 * returns a message before any context exists. The icon is computed pixel by pixel at that point
 * instead of being loaded. Once built, the context can be searched for a window by its label.
 */
#include "config/app_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/build_settings.h"

namespace kovalo::config {

Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const auto end = i < 2 ? rest.find('.') : rest.size();
        if (end == std::string_view::npos || end == 0) return fail("invalid version text \"" + std::string(text) + "\"");
        const std::string_view digits = rest.substr(0, end);
        // Leading zeros are not allowed in a semantic version.
        if (digits.size() > 1 && digits[0] == '0') return fail("invalid version text \"" + std::string(text) + "\"");
        // from_chars reports a number too large for 64 bits through ec, but stops quietly at the
        // first character that is not a digit, so the end pointer has to be checked too.
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *parts[i]);
        if (ec != std::errc() || p != digits.data() + digits.size())
            return fail("invalid version text \"" + std::string(text) + "\"");
        rest = i < 2 ? rest.substr(end + 1) : std::string_view();
    }
    return v;
}

// With duplicate labels the first window wins. The pointer refers into the windows vector and
// lasts only until that vector changes or is destroyed.
const WindowConfig* AppContext::window(std::string_view label) const {
    for (const auto& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

namespace {

// The window icon, drawn rather than stored: a rounded tile with a rising
// price line.
Icon draw_default_icon() {
    constexpr int size = 256;
    // All bytes start at zero, so pixels outside the rounded tile stay fully transparent.
    Icon icon{size, size, std::vector<uint8_t>(size * size * 4, 0)};
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* px = &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
        px[0] = r;
        px[1] = g;
        px[2] = b;
        px[3] = 255;
    };
    constexpr double radius = 40.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // dx and dy measure how far a pixel lies outside the inner square from 40 to 215. At
            // (0, 128) they are 40 and 0, just inside the radius; at (0, 0) both are 40, and 3200
            // exceeds 1600, so the corner stays clear.
            const double dx = std::max({radius - x, 0.0, x - (size - 1 - radius)});
            const double dy = std::max({radius - y, 0.0, y - (size - 1 - radius)});
            if (dx * dx + dy * dy <= radius * radius) put(x, y, 0x1f, 0x3a, 0x5f);
        }
    }
    // A zig-zag line from bottom left to top right, 12 pixels thick.
    const int xs[] = {40, 100, 140, 216};
    const int ys[] = {190, 120, 150, 60};
    for (int seg = 0; seg < 3; ++seg) {
        for (int x = xs[seg]; x <= xs[seg + 1]; ++x) {
            // The xs must strictly increase, or this divides by zero. At x = 70 in the first
            // segment t is 0.5 and yc is 155.
            const double t = static_cast<double>(x - xs[seg]) / (xs[seg + 1] - xs[seg]);
            const int yc = static_cast<int>(std::lround(ys[seg] + t * (ys[seg + 1] - ys[seg])));
            for (int y = yc - 6; y <= yc + 6; ++y) put(x, y, 0x4c, 0xd9, 0x8a);
        }
    }
    return icon;
}

}  // namespace

Result<AppContext, std::string> build_generated_context(EmbeddedAssetTable assets) {
    constexpr std::string_view version = "1.0.0";
    KV_TRY(SemanticVersion package_version, parse_semantic_version(version));

    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Kovalo";
    main.width = 1200;
    main.height = 800;

    UpdaterSection updater;
    if (!build::kUpdaterEndpoint.empty()) {
        // Trailing slashes go first, so the join below has exactly one. An empty endpoint skips
        // this block and leaves the list of endpoints empty.
        std::string base(build::kUpdaterEndpoint);
        while (!base.empty() && base.back() == '/') base.pop_back();
        if (!base.starts_with("https://")) return fail("the updater endpoint must be an https address: " + base);
        updater.endpoints.push_back(base + "/latest.json");
    }
    updater.pubkey = std::string(build::kUpdaterPubkey);

    return AppContext{
        .identity = {"Kovalo", std::string(version), "jp.melvane.kovalo"},
        .windows = {std::move(main)},
        .security_policy = content_security_policy(build::kCrashReportDsn),
        .build = {"../dist", "http://localhost:1420"},
        .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"},
        .updater = std::move(updater),
        .package = {"Kovalo", package_version, {}, "", "kovalo"},
        .default_icon = draw_default_icon(),
        .assets = AssetProvider(std::move(assets)),
        .grant = build_capability_grant(),
        .crash_report_dsn = std::string(build::kCrashReportDsn),
    };
}

}  // namespace kovalo::config
