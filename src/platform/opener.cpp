/*
 * Hands a URL to GIO's default handler and turns a failed launch into text; the string copy
 * supplies the terminating NUL GIO needs.
 */
#include "platform/opener.h"

#include <gio/gio.h>

namespace kovalo::platform {

Result<void, std::string> open_with_default_handler(std::string_view url) {
    const std::string u(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "cannot open the address";
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

}  // namespace kovalo::platform
