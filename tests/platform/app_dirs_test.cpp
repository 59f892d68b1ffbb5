// Where the application's data lives, by the XDG rules.
#include "platform/app_dirs.h"

#include <gtest/gtest.h>

namespace kovalo::platform {
namespace {

TEST(AppDataDir, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* shows;
        const char* xdg_data_home;
        const char* home;
        const char* expected;  // null: no folder can be named
    };
    const Case cases[] = {
        {"XDG_DATA_HOME wins", "/data", "/home/u", "/data/jp.melvane.kovalo"},
        {"unset falls back to HOME", nullptr, "/home/u", "/home/u/.local/share/jp.melvane.kovalo"},
        {"empty counts as unset", "", "/home/u", "/home/u/.local/share/jp.melvane.kovalo"},
        {"a relative value is ignored", "data", "/home/u", "/home/u/.local/share/jp.melvane.kovalo"},
        {"no home at all", nullptr, nullptr, nullptr},
        {"a relative home is no home", nullptr, "home", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        auto r = app_data_dir_from(c.xdg_data_home, c.home);
        if (c.expected) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->string(), c.expected);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_FALSE(r.error().empty());
        }
    }
}

}  // namespace
}  // namespace kovalo::platform
