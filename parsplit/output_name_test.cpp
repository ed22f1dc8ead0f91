#include "parsplit/output_name.h"

#include <gtest/gtest.h>

#include <climits>

#include "textio/test_support.h"

namespace parsplit {
namespace {

TEST(OutputName, PadsToEightDigitsAndNeverShortens) {
    struct Case {
        int32_t number;
        const char* expected;
    } cases[] = {
        {1, "00000001.txt"},
        {42, "00000042.txt"},
        {12345678, "12345678.txt"},
        {99999999, "99999999.txt"},
        {100000000, "100000000.txt"},
        {INT32_MAX, "2147483647.txt"},
        {INT32_MIN, "-2147483648.txt"},
        {-5, "000000-5.txt"},
        {0, "00000000.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(textio::testing::text_of(output_name_of(c.number)), c.expected);
    }
}

}  // namespace
}  // namespace parsplit
