// The random inputs of parrestore's black-box tests, which the DOS comparison runs too:
// made here alone, so that both run the same rounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace textio::testing {

// One round: the bytes of in.txt, the third word, and the margin that the word gives.
struct RandomRestore {
    std::string input;
    std::string word;
    int16_t margin;
};

// The first count rounds, always the same: inputs rich in line ends, Ctrl-Z and long
// lines, with margins in every accepted form (decimal with and without a sign, hex
// with $ and -$, the edges of 8 and 16 bits, values beyond 16 bits).
std::vector<RandomRestore> random_restores(int count);

}  // namespace textio::testing
