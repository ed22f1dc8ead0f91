// parsplit: writes every paragraph of a text file to a numbered file of its own in the
// current directory (00000001.txt, 00000002.txt, ...), announcing each on the console.
// A paragraph is a run of non-empty lines; its file holds its lines and one empty line.
#include <stdint.h>

#include "parsplit/messages.h"
#include "parsplit/output_name.h"
#include "textio/bounded_string.h"
#include "textio/program.h"
#include "textio/text_file.h"

using namespace textio;

namespace {

constexpr BoundedString title = literal(parsplit::messages::title);
constexpr BoundedString usage = literal(parsplit::messages::usage);
constexpr BoundedString opening = literal(parsplit::messages::opening);
constexpr BoundedString ellipsis = literal(parsplit::messages::ellipsis);
constexpr BoundedString confirmation = literal(parsplit::messages::confirmation);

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
