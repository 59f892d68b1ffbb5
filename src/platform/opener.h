// Opens a URL with the desktop's default handler (the system browser for
// web addresses, the mail program for mailto:). The caller decides which
// URLs may be opened.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace kovalo::platform {

Result<void, std::string> open_with_default_handler(std::string_view url);

}  // namespace kovalo::platform
