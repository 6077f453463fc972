/*
 * Checks that the built library reports the version its headers name, and that this string spells
 * major.minor.patch.
 */
#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, LibraryReportsTheVersionOfTheHeadersItWasBuiltWith)
{
    EXPECT_STREQ(Olvex::GetVersion(), OLVEX_VERSION_STRING);
}

TEST(Version, StringSpellsTheThreeNumbers)
{
    const std::string numbers = std::to_string(OLVEX_VERSION_MAJOR) + "." + std::to_string(OLVEX_VERSION_MINOR) + "."
        + std::to_string(OLVEX_VERSION_PATCH);
    EXPECT_EQ(numbers, OLVEX_VERSION_STRING);
}

} // namespace
