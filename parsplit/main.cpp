// parsplit: writes every paragraph of a text file to a numbered file of its own in the
// current directory (00000001.txt, 00000002.txt, ...), announcing each on the console.
// A paragraph is a run of non-empty lines; its file holds its lines and one empty line.
#include <stdint.h>

#include "parsplit/output_name.h"
#include "textio/bounded_string.h"
#include "textio/program.h"
#include "textio/text_file.h"

using namespace textio;

namespace {

// "Из одного файла делает много, по параграфам"
constexpr BoundedString title = literal(
    "\x88\xa7\x20\xae\xa4\xad\xae\xa3\xae\x20\xe4\xa0\xa9\xab\xa0\x20\xa4\xa5\xab\xa0\xa5"
    "\xe2\x20\xac\xad\xae\xa3\xae\x2c\x20\xaf\xae\x20\xaf\xa0\xe0\xa0\xa3\xe0\xa0\xe4\xa0\xac");
// "Укажите исх. имя файла в командной строке"
constexpr BoundedString usage = literal(
    "\x93\xaa\xa0\xa6\xa8\xe2\xa5\x20\xa8\xe1\xe5\x2e\x20\xa8\xac\xef\x20\xe4\xa0\xa9\xab"
    "\xa0\x20\xa2\x20\xaa\xae\xac\xa0\xad\xa4\xad\xae\xa9\x20\xe1\xe2\xe0\xae\xaa\xa5");
constexpr BoundedString opening = literal("opening ");
constexpr BoundedString ellipsis = literal("... ");
constexpr BoundedString confirmation = literal("OK");

constinit TextFile input_file = {};
constinit TextFile output_file = {};
constinit BoundedString line = {};
constinit BoundedString output_name = {};

// Past 2 147 483 647 files the number goes on from -2 147 483 648, so names stay unique.
int32_t next_number(int32_t number) {
    return static_cast<int32_t>(static_cast<uint32_t>(number) + 1u);
}

}  // namespace

void main_routine() {
    int32_t file_number = 0;
    write_text(console_output, title);
    end_line(console_output);
    check_io();

    if (command_word(1).length == 0) {
        write_text(console_output, usage);
        end_line(console_output);
        check_io();
        stop(0);
    }

    assign_name(input_file, command_word(1));
    open_input(input_file);
    check_io();

    for (;;) {
        file_number = next_number(file_number);
        parsplit::count_up_output_name(output_name, file_number);

        // The announcement is on the console before the file is created.
        write_text(console_output, opening);
        write_text(console_output, output_name);
        write_text(console_output, ellipsis);
        finish_write(console_output);
        check_io();

        assign_name(output_file, output_name);
        open_output(output_file);
        check_io();

        // Empty lines before the paragraph reach no file.
        for (;;) {
            read_line(input_file, line);
            check_io();
            if (line.length != 0) break;
            bool input_ended = at_end(input_file);
            check_io();
            if (input_ended) break;
        }

        write_text(output_file, line);
        end_line(output_file);
        check_io();

        // The paragraph's lines, then the empty line that ends it.
        do {
            read_line(input_file, line);
            check_io();
            write_text(output_file, line);
            end_line(output_file);
            check_io();
        } while (line.length != 0);

        close_file(output_file);
        check_io();

        write_text(console_output, confirmation);
        end_line(console_output);
        check_io();

        bool input_ended = at_end(input_file);
        check_io();
        if (input_ended) break;
    }

    close_file(input_file);
    check_io();
    stop(0);
}
