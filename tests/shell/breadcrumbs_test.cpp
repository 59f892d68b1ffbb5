// The shell's breadcrumbs of calls: the command's name in the shell's own
// category, never its arguments, and only for calls that carried the key.
#include <gtest/gtest.h>

#include "config/grant.h"
#include "platform/crash_reporter.h"
#include "shell/invoke.h"

namespace kovalo::shell {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(ShellBreadcrumbs, ACallLeavesItsCommandNameOnly) {
    Invoker invoker(std::string(kKey), config::build_capability_grant(), {},
                    [](std::string_view, std::string_view, const TakeUpload&, Respond respond) {
                        respond(Answer::resolve("null"));
                        return true;
                    });
    platform::clear_breadcrumbs();
    const auto call = [&](std::string_view cmd, std::string_view args, std::string_view key) {
        invoker.invoke(InvokeMessage{cmd, key, args}, CallOrigin{"main", true}, [](std::string) {});
    };
    call("save_settings", R"({"settings":{"export_directory":"/home/alice/out","initial_cash":"10000000"}})", kKey);
    call("run_backtest", R"({"request":{"close":2871.5}})", "ffffffffffffffffffffffffffffffff");  // wrong key
    call(std::string(200, 'x'), "{}", kKey);

    const auto crumbs = platform::breadcrumb_snapshot();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0]["category"], platform::kShellBreadcrumbCategory);
    EXPECT_EQ(crumbs[0]["message"], "command save_settings");
    EXPECT_FALSE(crumbs[0].contains("data"));
    EXPECT_EQ(crumbs[1]["message"], "command " + std::string(64, 'x'));  // a name is cut short
    for (const auto& crumb : crumbs) {
        EXPECT_EQ(crumb.dump().find("alice"), std::string::npos);
        EXPECT_EQ(crumb.dump().find("10000000"), std::string::npos);
    }
    platform::clear_breadcrumbs();
}

}  // namespace
}  // namespace kovalo::shell
