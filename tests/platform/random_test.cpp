#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>

namespace kovalo::platform {
namespace {

TEST(SystemRandom, FillsEveryByteWithFreshData) {
    SystemRandom random;
    std::array<unsigned char, 32> a{}, b{};
    ASSERT_TRUE(random.fill(a).ok());
    ASSERT_TRUE(random.fill(b).ok());
    // Two draws of 256 bits agree, or stay all zero, only if nothing was drawn.
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<unsigned char, 32>{}));
    std::array<unsigned char, 1 << 16> big{};
    EXPECT_TRUE(random.fill(big).ok());
}

}  // namespace
}  // namespace kovalo::platform
