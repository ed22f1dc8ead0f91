#include "parsplit/output_name.h"

#include "textio/numbers.h"

namespace parsplit {

namespace {

constexpr uint8_t extension_length = 4;  // ".txt"

}  // namespace

textio::BoundedString output_name_of(int32_t file_number) {
    using namespace textio;
    constexpr BoundedString extension = literal(".txt");
    BoundedString name = format_number(file_number, 8);
    // Only the first seven places are padded: the eighth always holds a digit.
    for (uint16_t i = 0; i < 7 && i < name.length; ++i)
        if (name.bytes[i] == ' ') name.bytes[i] = '0';
    return store_string(concat_string(name, extension), max_string_length);
}

void count_up_output_name(textio::BoundedString& name, int32_t file_number) {
    if (file_number <= 0 || name.length <= extension_length) {
        name = output_name_of(file_number);
        return;
    }
    // The previous number was 0 or more, so the name is all digits before ".txt".
    int digit = name.length - extension_length - 1;
    for (; digit >= 0 && name.bytes[digit] == '9'; --digit) name.bytes[digit] = '0';
    if (digit >= 0) {
        ++name.bytes[digit];
        return;
    }
    // Past a number of nines only: one place more, 99999999 to 100000000.
    for (uint8_t i = name.length; i > 0; --i) name.bytes[i] = name.bytes[i - 1];
    name.bytes[0] = '1';
    ++name.length;
}

}  // namespace parsplit
