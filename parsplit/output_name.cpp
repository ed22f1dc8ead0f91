#include "parsplit/output_name.h"

#include "textio/program.h"

namespace parsplit {

textio::BoundedString output_name_of(int32_t file_number) {
    using namespace textio;
    constexpr BoundedString extension = literal(".txt");
    BoundedString name = format_number(file_number, 8);
    // Only the first seven places are padded: the eighth always holds a digit.
    for (uint16_t i = 0; i < 7 && i < name.length; ++i)
        if (name.bytes[i] == ' ') name.bytes[i] = '0';
    return store_string(concat_string(name, extension), max_string_length);
}

}  // namespace parsplit
