// Writes the cases that the DOS comparison shares with the programs' own tests, one JSON
// object a line, so that the comparison runs them as the tests read them:
//   case_dump table PROGRAM TABLE KEY...   the cases of a table of tests/cases/PROGRAM.cases
//                                          as {"name": ..., "fields": {KEY: [VALUE, ...]}}
//   case_dump random COUNT                 parrestore's first COUNT random rounds as
//                                          {"name": ..., "input": ..., "word": ...}
// Each byte of a value is one character of its string (bytes from 128 as \u0080 to \u00ff).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/case_tables.h"
#include "tests/support/random_restores.h"

namespace {

std::string json_string(const std::string& bytes) {
    std::string text = "\"";
    for (char c : bytes) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

void write_table(const std::string& program, const std::string& table, const std::vector<std::string>& keys) {
    for (const textio::testing::TableCase& c : textio::testing::table_cases(program, table, keys)) {
        std::string line = "{\"name\": " + json_string(c.name) + ", \"fields\": {";
        const char* between = "";
        for (const auto& [key, values] : c.fields) {
            line += between + json_string(key) + ": [";
            for (size_t n = 0; n < values.size(); ++n) line += (n ? ", " : "") + json_string(values[n]);
            line += "]";
            between = ", ";
        }
        std::cout << line << "}}\n";
    }
}

void write_random(int count) {
    const std::vector<textio::testing::RandomRestore> rounds = textio::testing::random_restores(count);
    for (size_t n = 0; n < rounds.size(); ++n)
        std::cout << "{\"name\": " << json_string("random round " + std::to_string(n) + ", margin " + rounds[n].word)
                  << ", \"input\": " << json_string(rounds[n].input) << ", \"word\": " << json_string(rounds[n].word)
                  << "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    try {
        if (words.size() >= 3 && words[0] == "table") {
            write_table(words[1], words[2], std::vector<std::string>(words.begin() + 3, words.end()));
        } else if (words.size() == 2 && words[0] == "random") {
            write_random(std::stoi(words[1]));
        } else {
            std::cerr << "usage: case_dump table PROGRAM TABLE KEY... | case_dump random COUNT\n";
            return 2;
        }
    } catch (const std::exception& error) {
        std::cerr << "case_dump: " << error.what() << "\n";
        return 1;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
