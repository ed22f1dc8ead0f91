/*
 * Turns a text file of test cases into TableCase records and lets tests look up their fields.
 * table_cases walks the file once from top to bottom, remembering the current table, whether a
 * case has begun in it and the names that let has defined. It hands the values of a line to a
 * ValueReader, whose methods share one cursor, at_. Fields of other tables are parsed as well, so
 * a syntax error there also stops the reading, but their cases are not kept.
 */
#include "tests/support/case_tables.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace textio::testing {

// A field written with its key alone is present with an empty list, which is no error here.
const std::vector<std::string>& TableCase::list(const std::string& key) const {
    auto found = fields.find(key);
    if (found == fields.end()) throw std::runtime_error(name + ": no " + key);
    return found->second;
}

// An empty list fails as well as a list of two, while a field holding "" passes, as that is one
// value of no bytes.
const std::string& TableCase::one(const std::string& key) const {
    const std::vector<std::string>& values = list(key);
    if (values.size() != 1) throw std::runtime_error(name + ": " + key + " does not hold one value");
    return values[0];
}

namespace {

// Reads the values of one line: pieces side by side make a value, commas separate values.
class ValueReader {
public:
    ValueReader(const std::string& text, const std::map<std::string, std::string>& names, const std::string& where)
        : text_(text), names_(names), where_(where) {}

    // Blank text gives an empty list, but a comma must be followed by another value: a trailing
    // one fails in value().
    std::vector<std::string> values() {
        std::vector<std::string> result;
        skip_spaces();
        if (at_end()) return result;
        for (;;) {
            result.push_back(value());
            skip_spaces();
            if (at_end()) return result;
            if (text_[at_] != ',') fail("a comma or the end of the line expected");
            ++at_;
        }
    }

private:
    // A count repeats just the piece before it, so "a" "b"*3 gives abbb. A count of 0 adds no
    // bytes, yet the value is still accepted, because any is set.
    std::string value() {
        std::string bytes;
        bool any = false;
        for (;;) {
            skip_spaces();
            if (at_end() || text_[at_] == ',') break;
            std::string piece = text_[at_] == '"' ? quoted() : named();
            skip_spaces();
            size_t count = 1;
            if (!at_end() && text_[at_] == '*') {
                ++at_;
                skip_spaces();
                count = number();
            }
            for (size_t n = 0; n < count; ++n) bytes += piece;
            any = true;
        }
        if (!any) fail("a value expected");
        return bytes;
    }

    // Entered with at_ on the opening quote, which the loop's first ++at_ steps over, and left
    // with at_ just past the closing one.
    std::string quoted() {
        std::string bytes;
        for (++at_;; ++at_) {
            if (at_end()) fail("a quote left open");
            char c = text_[at_];
            if (c == '"') break;
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (++at_ == text_.size()) fail("an escape at the end of the line");
            switch (text_[at_]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case '"': bytes += '"'; break;
            case 'x': bytes += static_cast<char>(hex_byte()); break;
            default: fail("an unknown escape");
            }
        }
        ++at_;
        return bytes;
    }

    // Entered with at_ on the x and left on the second digit, so that the loop in quoted() steps
    // past it: \x41 gives 65, the byte A.
    int hex_byte() {
        if (at_ + 2 >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_ + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text_[at_ + 2])))
            fail("\\x without two hex digits");
        at_ += 2;
        return std::stoi(text_.substr(at_ - 1, 2), nullptr, 16);
    }

    std::string named() {
        size_t start = at_;
        while (!at_end() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
        // Names are looked up while the line is parsed, so a let must stand above the lines that
        // use it.
        auto found = names_.find(text_.substr(start, at_ - start));
        if (at_ == start || found == names_.end()) fail("a quoted string or a known name expected");
        return found->second;
    }

    size_t number() {
        size_t start = at_;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        if (at_ == start) fail("a count expected after *");
        return std::stoul(text_.substr(start, at_ - start));
    }

    void skip_spaces() {
        while (!at_end() && text_[at_] == ' ') ++at_;
    }
    bool at_end() const { return at_ >= text_.size(); }
    // The column counts from 1 within the text given to the reader, which starts after the key,
    // not at the start of the file's line.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(where_ + ", column " + std::to_string(at_ + 1) + ": " + what);
    }

    const std::string& text_;
    const std::map<std::string, std::string>& names_;
    std::string where_;
    size_t at_ = 0;
};

// A line's first word and the rest after the space that follows it.
std::pair<std::string, std::string> split_key(const std::string& line) {
    size_t space = line.find(' ');
    if (space == std::string::npos) return {line, ""};
    return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

std::vector<TableCase> table_cases(const std::string& program, const std::string& table,
                                   const std::vector<std::string>& keys) {
    const std::string path = std::string(BLACK_BOX_CASES_DIR) + "/" + program + ".cases";
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::map<std::string, std::string> names;
    std::vector<TableCase> cases;
    std::string current_table;
    bool in_case = false;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current_table = line.substr(1, line.size() - 2);
            // A field after the new header must not join the last case of the table before.
            in_case = false;
            continue;
        }
        auto [key, rest] = split_key(line);
        if (key == "let") {
            auto [name, value] = split_key(rest);
            std::vector<std::string> values = ValueReader(value, names, where).values();
            if (values.size() != 1) throw std::runtime_error(where + ": let gives a name one value");
            names[name] = values[0];
            continue;
        }
        if (current_table.empty()) throw std::runtime_error(where + ": a case outside a table");
        if (key == "case") {
            in_case = true;
            if (current_table == table) cases.push_back(TableCase{rest, {}});
            continue;
        }
        if (!in_case) throw std::runtime_error(where + ": a field before the table's first case");
        // Why a case stays out of the DOS comparison is plain words, not values.
        std::vector<std::string> values =
            key == "not_on_dos" ? std::vector<std::string>{rest} : ValueReader(rest, names, where).values();
        if (current_table != table) continue;
        if (key != "not_on_dos" && std::find(keys.begin(), keys.end(), key) == keys.end())
            throw std::runtime_error(where + ": " + key + " is no key of table " + table);
        // cases.back() exists here: in the wanted table, the case line that set in_case has also
        // added a case. emplace leaves an existing key alone and returns false, which shows the
        // duplicate.
        if (!cases.back().fields.emplace(key, values).second)
            throw std::runtime_error(where + ": a second " + key + " in the case");
    }
    // A mistyped table name would otherwise give a test loop nothing to run, and the test could
    // pass.
    if (cases.empty()) throw std::runtime_error(path + " has no cases in table " + table);
    return cases;
}

std::string in_place(const std::string& value, const std::string& folder) {
    const std::string id = folder.substr(folder.rfind('/') + 1);
    std::string placed;
    for (size_t at = 0; at < value.size();) {
        if (value.compare(at, 5, "{dir}") == 0) {
            placed += folder;
            at += 5;
        } else if (value.compare(at, 4, "{id}") == 0) {
            placed += id;
            at += 4;
        } else {
            placed += value[at++];
        }
    }
    return placed;
}

}  // namespace textio::testing
