// The tables of black-box cases in tests/cases, which the DOS comparison reads too.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace textio::testing {

struct TableCase {
    std::string name;
    std::map<std::string, std::vector<std::string>> fields;

    // Whether the case has the field; its values; its only value. A field that the case
    // lacks, or that holds more than one value where one is asked for, throws.
    bool has(const std::string& key) const { return fields.count(key) != 0; }
    const std::vector<std::string>& list(const std::string& key) const;
    const std::string& one(const std::string& key) const;
};

// The cases of one table of tests/cases/PROGRAM.cases, in the file's order, whose fields
// may have these keys (and not_on_dos). A line that does not parse, a key that is not
// one of them or comes twice in a case, or a table that is missing or empty, throws,
// which fails the test.
std::vector<TableCase> table_cases(const std::string& program, const std::string& table,
                                   const std::vector<std::string>& keys);

// A value of a case in the folder of its run: each "{dir}" made the folder's full path and
// each "{id}" its own name, as the DOS comparison makes them for its folders.
std::string in_place(const std::string& value, const std::string& folder);

}  // namespace textio::testing
