// The system's random source, for the bytes of a new database key.
#pragma once

#include <span>
#include <string>

#include "core/result.h"

namespace kovalo::platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills every byte or fails; a failure never leaves guessable bytes
    // that a caller could take for random ones.
    virtual Result<void, std::string> fill(std::span<unsigned char> out) = 0;
};

// getrandom(2) from the kernel's pool, failing closed.
class SystemRandom final : public RandomSource {
public:
    Result<void, std::string> fill(std::span<unsigned char> out) override;
};

}  // namespace kovalo::platform
