#include "parsplit/output_name.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/bytes.h"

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

// Counting up in place gives the same name as making it anew, across every change of
// length and sign that the running number meets.
TEST(OutputName, CountingUpGivesTheNameOfTheNextNumber) {
    struct Case {
        int32_t from;  // the number whose name is counted up
        const char* expected;
    } cases[] = {
        {0, "00000001.txt"},
        {9, "00000010.txt"},
        {1999, "00002000.txt"},
        {9999999, "10000000.txt"},
        {99999999, "100000000.txt"},
        {199999999, "200000000.txt"},
        {999999999, "1000000000.txt"},
        {2147483646, "2147483647.txt"},
        {INT32_MAX, "-2147483648.txt"},
        {INT32_MIN, "-2147483647.txt"},
        {-10, "000000-9.txt"},
        {-1, "00000000.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        textio::BoundedString name = output_name_of(c.from);
        const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(c.from) + 1u);
        count_up_output_name(name, next);
        EXPECT_EQ(textio::testing::text_of(name), c.expected);
        EXPECT_EQ(textio::testing::text_of(name), textio::testing::text_of(output_name_of(next)));
    }
}

// The names of a run, from the empty name before the first file, one after another.
TEST(OutputName, CountingUpFromTheStartNamesEveryFileInTurn) {
    textio::BoundedString name;
    for (int32_t number = 1; number <= 120000; ++number) {
        count_up_output_name(name, number);
        ASSERT_EQ(textio::testing::text_of(name), textio::testing::text_of(output_name_of(number))) << number;
    }
}

}  // namespace
}  // namespace parsplit
