/*
 * Pads a file number with zeros to eight digits: 42 gives 00000042.txt.
 */
#include "tests/support/numbered_names.h"

#include <cstdio>

namespace textio::testing {

std::string numbered_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.txt", number);
    return name;
}

}  // namespace textio::testing
