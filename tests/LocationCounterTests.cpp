#include "Olvex/PrivateSource/LocationCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Short steps are counted byte by byte, long ones in blocks: asking at every
// place in turn must give what one request from the start gives.
TEST(LocationCounter, ShortAndLongStepsCountAlike)
{
    std::string text;
    const char* const pieces[] = {"ab", "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "<x>"};
    for (unsigned i = 0; text.size() < 300; i = i * 7 + 3)
        text += pieces[i % 8];
    for (std::size_t step : {1, 5, 31, 32, 33, 70}) {
        Olvex::LocationCounter stepping;
        for (std::size_t index = 0; index <= text.size(); index += step) {
            Olvex::LocationCounter direct;
            const Olvex::Location expected = direct.LocationAt(text.data(), index);
            const Olvex::Location actual = stepping.LocationAt(text.data(), index);
            ASSERT_EQ(actual.line, expected.line) << "step " << step << " at " << index;
            ASSERT_EQ(actual.column, expected.column) << "step " << step << " at " << index;
            ASSERT_EQ(actual.offset, expected.offset) << "step " << step << " at " << index;
        }
    }
}

} // namespace
