// The application configuration without a window: the serving order of the
// embedded files, the policy text, the grant and the built-in values.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/assets.h"
#include "config/grant.h"
#include "config/policy.h"

namespace kovalo::config {
namespace {

// Brotli's size argument works both ways: it carries the room in the buffer on entry and the bytes
// written on return, so the buffer is made for the worst case and then cut to the real length.
std::vector<uint8_t> brotli(std::string_view text) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Storage for a table's compressed contents, which the table only views.
struct TableFixture {
    // Has to outlive each table and provider made from it and must not change while they are in
    // use, since a reallocation would move the bytes under their views.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;

    EmbeddedAssetTable table() const {
        EmbeddedAssetTable t;
        // Bound by reference on purpose: a copy would live for one round of the loop and leave the
        // entry viewing freed storage.
        for (const auto& [path, bytes] : files) t.entries.push_back(EmbeddedAsset{path, bytes});
        return t;
    }
};

// The content of each good file names its own path, so a test can tell from the bytes which file
// was served.
TableFixture site() {
    TableFixture f;
    for (const char* path : {"/index.html", "/assets/index-abc.js", "/assets/index-abc.css", "/docs.html",
                             "/guide/index.html"})
        f.files.emplace_back(path, brotli(std::string("content of ") + path));
    // Stored without going through brotli(), to stand for an entry that does not decompress.
    f.files.emplace_back("/broken.js", std::vector<uint8_t>{0x1b, 0xff, 0x00, 0x12});
    return f;
}

// For "/guide" the lookups are "/guide", "/guide.html" and "/guide/index.html", and the third one
// hits. When none hits, "/index.html" is served, so a route known only to the page's own script
// still loads the page.
TEST(AssetServing, TriesThePathThenHtmlThenIndexThenThePage) {
    // Kept in a named variable because the provider only views its bytes; site().table() in one
    // expression would leave them dangling.
    const TableFixture f = site();
    const AssetProvider provider(f.table());
    struct Case {
        const char* what;
        const char* request;
        const char* served;
        const char* type;
    };
    const Case cases[] = {
        {"the page itself", "/index.html", "/index.html", "text/html"},
        {"a script", "/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"a style sheet", "/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        {"path + .html", "/docs", "/docs.html", "text/html"},
        {"path + /index.html", "/guide", "/guide/index.html", "text/html"},
        {"the root", "/", "/index.html", "text/html"},
        {"an unknown script", "/assets/index-zzz.js", "/index.html", "text/html"},
        {"keys are case-sensitive", "/INDEX.HTML", "/index.html", "text/html"},
        {"a damaged entry is a miss", "/broken.js", "/index.html", "text/html"},
        {"no leading slash", "index.html", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve_asset(provider, c.request);
        ASSERT_TRUE(served.has_value()) << c.what;
        EXPECT_EQ(served->path, c.served) << c.what;
        // The type follows the file served and not the request: the unknown script is answered as
        // text/html.
        EXPECT_EQ(served->content_type, c.type) << c.what;
        EXPECT_EQ(text_of(served->bytes), std::string("content of ") + c.served) << c.what;
    }
}

// The last step of the serving order is an ordinary lookup of "/index.html". If the table has no
// such entry, the result is empty and the caller has to answer not found.
TEST(AssetServing, WithoutThePageAnUnknownPathIsNotFound) {
    TableFixture f;
    f.files.emplace_back("/assets/a.js", brotli("x"));
    const AssetProvider provider(f.table());
    EXPECT_FALSE(serve_asset(provider, "/other").has_value());
    EXPECT_TRUE(serve_asset(provider, "/assets/a.js").has_value());
}

TEST(AssetServing, LookupDecompressesEveryTimeAndListShowsStoredBytes) {
    const TableFixture f = site();
    const AssetProvider provider(f.table());
    // One repeated letter shrinks to very few bytes, so the room needed for decompressing cannot
    // be guessed from the stored size. The second get() shows that a lookup does not use up the
    // entry.
    const std::string large(300000, 'k');
    TableFixture big;
    big.files.emplace_back("/index.html", brotli(large));
    const AssetProvider big_provider(big.table());
    EXPECT_EQ(text_of(*big_provider.get("/index.html")), large);
    EXPECT_EQ(text_of(*big_provider.get("/index.html")), large);
    ASSERT_EQ(provider.list().size(), f.files.size());
    EXPECT_EQ(provider.list()[0].compressed.size(), f.files[0].second.size());
    // get() wants the exact key; trying other paths is the work of serve_asset, which would answer
    // this request with the page.
    EXPECT_FALSE(provider.get("/index.htm").has_value());
}

// Of the DSN only scheme and host reach connect-src: the key before the @ and the project number
// after the slash are dropped. Without a DSN the directive is still written, as 'none', because
// leaving it out would make the browser fall back to default-src.
TEST(Policy, DirectivesInOrderWithOnlyTheIngestHostToConnectTo) {
    EXPECT_EQ(policy_text(content_security_policy("https://0123456789abcdef0123456789abcdef@o42.ingest.us.example.io/7")),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "font-src 'self'; connect-src https://o42.ingest.us.example.io");
    EXPECT_EQ(policy_text(content_security_policy("")),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "font-src 'self'; connect-src 'none'");
}

// Scheme https, a key, a host and a project path must all be there, and a port is kept. Blanks,
// semicolons and quotes in the host give an empty source: a semicolon ends a directive, so such a
// host would add text of its own to the policy.
TEST(Policy, IngestSourceOnlyFromAPlainHttpsDsn) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://key@o1.ingest.example.io/2", "https://o1.ingest.example.io"},
        {"https://key@host:8443/2", "https://host:8443"},
        {"", ""},
        {"http://key@host/2", ""},
        {"https://host/2", ""},
        {"https://key@host", ""},
        {"https://key@ho st; script-src *@/2", ""},
        {"https://key@host'/2", ""},
    };
    for (const auto& [dsn, source] : cases) EXPECT_EQ(crash_report_ingest_source(dsn), source) << dsn;
}

// A call is granted only if three things agree: the exact name, the window label "main" and a page
// of the application itself, the last argument. The second list shows that names are compared
// whole and by case, trailing blank included, and that neighbours of a granted call, such as
// open_path beside open_url, are not granted with it.
TEST(Grant, ThePagesCallsForTheMainWindowOnly) {
    const CapabilityGrant grant = build_capability_grant();
    for (const char* name : {"plugin:app|version", "plugin:dialog|open", "plugin:event|listen", "plugin:event|unlisten",
                             "plugin:opener|open_url", "plugin:process|restart", "plugin:updater|check",
                             "plugin:updater|download_and_install"}) {
        EXPECT_TRUE(grant.allows(name, "main", true)) << name;
        EXPECT_FALSE(grant.allows(name, "other", true)) << name;
        EXPECT_FALSE(grant.allows(name, "main", false)) << name << " from an outside page";
    }
    for (const char* name : {"plugin:window|set_title", "plugin:window|close", "plugin:opener|open_path",
                             "plugin:webview|create_webview", "plugin:app|version ", "PLUGIN:APP|VERSION",
                             "get_settings"}) {
        EXPECT_FALSE(grant.allows(name, "main", true)) << name;
    }
}

TEST(Grant, OpenerScopeTakesWebMailAndPhoneAddressesOnly) {
    // Copied out, because the grant is a temporary that ends with this statement.
    const UrlScope scope = build_capability_grant().opener_scope;
    // The scheme is compared without regard to case. Web addresses need the two slashes, so
    // "https:example.com" is refused, while mailto: and tel: have none.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/help", true},
        {"http://example.com", true},
        {"HTTPS://example.com", true},
        {"mailto:someone@example.com", true},
        {"tel:+81-3-0000-0000", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"kovalo://localhost/index.html", false},
        {"ftp://example.com", false},
        {"https:example.com", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(scope.allows(url), allowed) << url;
}

// The pattern has to cover the whole text, so "main" does not match "main2", and a star may stand
// for nothing. In "aXbYbc" the first star takes "X" and the second "Yb"; stopping at the second b
// would find no c, so the matcher has to widen the star and try again.
TEST(Grant, GlobStarMatchesAnyRun) {
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("m*n", "main"));
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("a*b*c", "aXbYbc"));
    EXPECT_FALSE(glob_match("a*b*c", "aXbYbd"));
}

TEST(Context, BuiltInValues) {
    // The built-in values do not depend on the embedded files, so an empty table will do. The
    // reference below points into this result, which must stay alive with it.
    auto built = build_generated_context(EmbeddedAssetTable{});
    ASSERT_TRUE(built.ok()) << built.error();
    const AppContext& c = *built;
    EXPECT_EQ(c.identity.product_name, "Kovalo");
    EXPECT_EQ(c.identity.version, "1.0.0");
    EXPECT_EQ(c.identity.identifier, "jp.melvane.kovalo");
    EXPECT_EQ(c.package.version, (SemanticVersion{1, 0, 0}));
    EXPECT_EQ(c.package.crate_name, "kovalo");
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig* w = c.window("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Kovalo");
    EXPECT_EQ(w->url, "index.html");
    EXPECT_EQ(w->width, 1200);
    EXPECT_EQ(w->height, 800);
    EXPECT_TRUE(w->resizable);
    EXPECT_FALSE(w->centered);
    EXPECT_FALSE(w->drag_drop_enabled);
    EXPECT_EQ(c.default_icon.width, 256);
    // 256 * 256 pixels of four bytes each.
    EXPECT_EQ(c.default_icon.rgba.size(), 262144u);
    EXPECT_EQ(c.build.frontend_dist, "../dist");
    ASSERT_EQ(c.bundle_icons.size(), 5u);
    EXPECT_EQ(c.bundle_icons.back(), "icons/icon.ico");
    for (const auto& e : c.updater.endpoints) EXPECT_TRUE(e.ends_with("/latest.json")) << e;
}

// Exactly three numbers without sign, leading zero or suffix; "1.0.0-" fails as well, so a
// pre-release mark is not cut off in silence.
TEST(Context, SemanticVersionText) {
    EXPECT_EQ(*parse_semantic_version("1.0.0"), (SemanticVersion{1, 0, 0}));
    EXPECT_EQ(*parse_semantic_version("10.20.30"), (SemanticVersion{10, 20, 30}));
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1..0", "1.0.x", "-1.0.0", "1.0.0-"})
        EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
}

}  // namespace
}  // namespace kovalo::config
