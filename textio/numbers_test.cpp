// The numbers of the layer: the parse of a decimal or hexadecimal integer, with the place
// of its first bad byte, and a number right-justified in a width.
#include "textio/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace textio {
namespace {

using testing::bounded;
using testing::shown;
using testing::text_of;

struct ParseCase {
    std::string text;
    int32_t value;
    uint16_t error_position;
};

// Both fields are checked for every case, and a mismatch does not stop the ones after it.
void expect_parsed(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(shown(c.text));
        ParsedInteger parsed = parse_integer(bounded(c.text));
        EXPECT_EQ(parsed.value, c.value);
        EXPECT_EQ(parsed.error_position, c.error_position);
    }
}

// 268435455 is the last value below the bound at which another digit is refused. 2147483647
// reaches its last digit with 214748364 gathered, and 2147483640 + 7 just meets the limit; zeros
// in front of it do not count as length.
TEST(ParseInteger, AcceptsDecimalNumbers) {
    expect_parsed({
        {"0", 0, 0},
        {"42", 42, 0},
        {" 42", 42, 0},
        {"   42", 42, 0},
        {"+7", 7, 0},
        {"-7", -7, 0},
        {"007", 7, 0},
        {"-0", 0, 0},
        {"268435455", 268435455, 0},
        {"2147483647", INT32_MAX, 0},
        {"-2147483647", -INT32_MAX, 0},
        {"0002147483647", INT32_MAX, 0},
    });
}

// Hexadecimal digits fill all 32 bits, so eight of them may give a negative number without a sign:
// "$FFFFFFFF" is -1. A minus before "$80000000" leaves INT32_MIN as it is.
TEST(ParseInteger, AcceptsHexadecimalNumbers) {
    expect_parsed({
        {"$1F", 31, 0},
        {"$1f", 31, 0},
        {"$0", 0, 0},
        {"-$10", -16, 0},
        {"+$3C", 60, 0},
        {"$FFFFFFFF", -1, 0},
        {"$80000000", INT32_MIN, 0},
        {"-$80000000", INT32_MIN, 0},
        {"$7fffffff", INT32_MAX, 0},
        {"$00000000FF", 255, 0},
    });
}

// The position counts spaces, sign and dollar mark too. The decimal limit is put on the magnitude
// before the sign, so "-2147483648" is refused at its last digit, position 11, though int32_t
// could hold it. In "21474836470" the first ten digits still pass and the eleventh is the bad one.
TEST(ParseInteger, GivesThePositionOfTheFirstBadByte) {
    expect_parsed({
        {"", 0, 1},
        {"   ", 0, 4},
        {"42 ", 0, 3},
        {"-", 0, 2},
        {"+", 0, 2},
        {"- 5", 0, 2},
        {"+-5", 0, 2},
        {"12a", 0, 3},
        {"12x", 0, 3},
        {"0x10", 0, 2},
        {"\t5", 0, 1},
        {"$", 0, 2},
        {"-$", 0, 3},
        {"$g", 0, 2},
        {"5$", 0, 2},
        {"1F", 0, 2},
        {"$100000000", 0, 10},
        {"2147483648", 0, 10},
        {"-2147483648", 0, 11},
        {"9999999999", 0, 10},
        {"21474836470", 0, 11},
        {"  x", 0, 3},
    });
}

// Width and capacity act apart: width 300 is held to 255, which leaves 254 spaces before the "7",
// while a width smaller than the number cuts nothing. Capacity 1 leaves only the sign of -1.
TEST(FormatNumber, RightJustifiesInTheWidth) {
    struct Case {
        int32_t value;
        int16_t width;
        uint16_t capacity;
        std::string expected;
    } cases[] = {
        {1, 8, 255, "       1"},
        {123456789, 8, 255, "123456789"},
        {12345678, 8, 255, "12345678"},
        {-42, 6, 255, "   -42"},
        {0, 0, 255, "0"},
        {5, -3, 255, "5"},
        {5, INT16_MIN, 255, "5"},
        {7, 300, 255, std::string(254, ' ') + "7"},
        {12345, 8, 3, "123"},
        {INT32_MIN, 0, 255, "-2147483648"},
        {INT32_MAX, 11, 255, " 2147483647"},
        {-1, 1, 1, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(text_of(format_number(c.value, c.width, c.capacity)), c.expected);
    }
}

}  // namespace
}  // namespace textio
