// The tables of black-box cases in tests/cases, which the DOS comparison reads too.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace textio::testing {

struct TableCase {
    std::string name;
    std::map<std::string, std::vector<std::string>> fields;

    // Whether the case has the field, and its values (none if it lacks it).
    bool has(const std::string& key) const { return fields.count(key) != 0; }
    std::vector<std::string> list(const std::string& key) const;
    // The field's only value, or fallback where the case lacks it.
    std::string one(const std::string& key, const std::string& fallback = "") const;
};

// The cases of one table of tests/cases/PROGRAM.cases, in the file's order. A line that
// does not parse, or a table that is missing or empty, throws, which fails the test.
std::vector<TableCase> table_cases(const std::string& program, const std::string& table);

}  // namespace textio::testing
