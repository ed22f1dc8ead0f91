/*
 * Checks joining, cutting to a capacity and building from a literal by turning each result back
 * into a std::string, so that length and bytes are both compared.
 */
#include "textio/bounded_string.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

namespace textio {
namespace {

using testing::bounded;
using testing::text_of;

TEST(ConcatString, KeepsAtMost255Bytes) {
    struct Case {
        size_t a_length;
        std::string b;
        std::string expected_tail;
        // The tail shows where b is cut: 251 + 4 just fills 255, 253 leaves room for ".t" alone,
        // and 255 for nothing.
        size_t expected_length;
    } cases[] = {
        {0, "", "", 0},
        {3, ".txt", "xxx.txt", 7},
        {250, ".txt", "x.txt", 254},
        {251, ".txt", "x.txt", 255},
        {253, ".txt", "x.t", 255},
        {255, ".txt", "x", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a_length);
        std::string joined = text_of(concat_string(bounded(std::string(c.a_length, 'x')), bounded(c.b)));
        EXPECT_EQ(joined.size(), c.expected_length);
        // A tail longer than the joined text would wrap the subtraction, and substr would throw.
        EXPECT_EQ(joined.substr(joined.size() - c.expected_tail.size()), c.expected_tail);
    }
}

TEST(StoreString, KeepsTheFirstCapacityBytes) {
    EXPECT_EQ(text_of(store_string(bounded("abcdef"), 3)), "abc");
    EXPECT_EQ(text_of(store_string(bounded("abc"), 3)), "abc");
    EXPECT_EQ(text_of(store_string(bounded("ab"), 255)), "ab");
    EXPECT_EQ(text_of(store_string(bounded(std::string(255, 'y')), 1)), "y");
}

TEST(Literal, HoldsEveryByteOfTheText) {
    constexpr BoundedString text = literal("\x88\xa7\x20\x00z");
    // The explicit 5 keeps the zero byte and the z after it, where a plain const char* would end
    // at the zero.
    EXPECT_EQ(text_of(text), std::string("\x88\xa7\x20\x00z", 5));
}

}  // namespace
}  // namespace textio
