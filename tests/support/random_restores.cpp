/*
 * Builds the rounds by drawing from one generator with a fixed seed: first the input bytes, then
 * the word and its value. The draws follow one another in a single stream, so one more or one
 * fewer draw changes what comes after it. A smaller count gives the beginning of a longer series.
 */
#include "tests/support/random_restores.h"

#include <cstdio>
#include <random>

namespace textio::testing {

namespace {

// The low 16 bits of a 32-bit value, read as signed.
int16_t narrowed(int64_t value) {
    // 70000 is 0x11170 and keeps 0x1170, 4464; 40000 has the top bit set and becomes 40000 - 65536
    // = -25536.
    uint16_t low = static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu);
    return low < 0x8000u ? static_cast<int16_t>(low) : static_cast<int16_t>(static_cast<int>(low) - 0x10000);
}

}  // namespace

std::vector<RandomRestore> random_restores(int count) {
    // mt19937 gives the same sequence on every platform, so the rounds are the same too.
    std::mt19937 random(20240611u);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const int64_t special[] = {0, 1, -1, 254, 255, 256, 32767, -32768, 65535, 65536, 70000, 100000, -100000};
    std::vector<RandomRestore> rounds;
    for (int round = 0; round < count; ++round) {
        std::string input;
        // About one round in five is tiny, 0 to 7 bytes, so that empty input turns up too. The
        // size is a lower bound: a long run added last can pass it by up to 398 bytes.
        const size_t size = below(5) == 0 ? below(8) : below(700);
        const bool with_ctrl_z = below(3) == 0;
        while (input.size() < size) {
            uint32_t pick = below(100);
            // Without with_ctrl_z a pick of 20 falls through to 'a', but the random bytes of the
            // last branch can still hold 0x1A.
            if (pick < 12) input += '\r';
            else if (pick < 20) input += '\n';
            else if (pick < 21 && with_ctrl_z) input += '\x1a';
            else if (pick < 65) input += 'a';
            else if (pick < 66) input += std::string(200 + below(200), static_cast<char>('b' + below(3)));
            else input += static_cast<char>(below(256));
        }

        int64_t value;
        std::string word;
        char text[32];
        switch (below(6)) {
        case 0:
        case 1:
            value = static_cast<int64_t>(below(601)) - 300;
            break;
        case 2:
            value = special[below(sizeof special / sizeof special[0])];
            break;
        case 3: {
            uint32_t bits = static_cast<uint32_t>(random());
            // The 32 bits count as two's complement: $FFFFFFFF is -1.
            value = bits < 0x80000000u ? static_cast<int64_t>(bits) : static_cast<int64_t>(bits) - 0x100000000;
            std::snprintf(text, sizeof text, below(2) ? "$%X" : "$%x", bits);
            word = text;
            break;
        }
        case 4: {
            uint32_t bits = below(0x1000);
            value = -static_cast<int64_t>(bits);
            std::snprintf(text, sizeof text, "-$%X", bits);
            word = text;
            break;
        }
        default:
            value = static_cast<int64_t>(below(0x7FFFFFFFu)) * (below(2) ? 1 : -1);
            break;
        }
        // The hex cases have filled the word already; the others get decimal here, and a plus only
        // where no minus stands.
        if (word.empty()) {
            word = std::to_string(value);
            if (value >= 0 && below(4) == 0) word = "+" + word;
        }
        rounds.push_back(RandomRestore{input, word, narrowed(value)});
    }
    return rounds;
}

}  // namespace textio::testing
