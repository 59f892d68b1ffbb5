// kovalo (and kovalo-e2e, the same program with the development switches).
#include <cstdlib>
#include <string_view>

#include "app/run.h"

namespace {

[[maybe_unused]] bool env_is_one(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string_view(v) == "1";
}

}  // namespace

int main() {
    kovalo::app::RunOptions options;
#ifdef KOVALO_DEVELOPMENT_EXECUTABLE
    options.automation = env_is_one("KOVALO_AUTOMATION");
    options.development_server = env_is_one("KOVALO_DEV_SERVER");
#endif
    kovalo::app::run(options, kovalo::config::generated_asset_table());
}
