// The per-launch invoke key: 16 bytes from the system's random source,
// given to the page as 32 lower-case hex digits by the shell's user script.
// A page that does not have it (an outside page, a frame) cannot call in.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/random.h"

namespace kovalo::shell {

Result<std::string, std::string> make_invoke_key(platform::RandomSource& random);

// Equal texts, in time that depends on the lengths only.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace kovalo::shell
