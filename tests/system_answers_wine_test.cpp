// Answers of Windows that only another Windows process, a special file or a setting of
// Wine brings about, run under Wine: a writer of the input while it is read, an output
// that cannot be looked at, a hidden or system output, a kept file that a neighbour swaps
// in for the output, a pipe of messages longer than the layer's buffer, names in the
// console's code page and characters that it lacks, a keyboard interrupt while a console
// write waits or once the catches are undone, and the console's control events that Wine
// cannot send.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parrestore/messages.h"
#include "parsplit/messages.h"
#include "tests/support/bytes.h"
#include "tests/support/fault_runs.h"
#include "tests/support/neighbours.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace {

using namespace textio::testing;
using Files = std::map<std::string, std::string>;

const std::string parsplit = PARSPLIT_PATH;
const std::string parrestore = PARRESTORE_PATH;
const std::string parsplit_faulty = PARSPLIT_FAULTY_PATH;
const std::string parrestore_faulty = PARRESTORE_FAULTY_PATH;
const std::string test_aid = TEST_AID_PATH;
constexpr int sharing_violation = 32;  // ERROR_SHARING_VIOLATION

const std::string parsplit_title = std::string(parsplit::messages::title) + "\r\n";
const std::string parrestore_title = std::string(parrestore::messages::title) + "\r\n";

// The build of a program with the fault seam, which traces its calls.
const std::string& traced_build(const std::string& program) { return program == parsplit ? parsplit_faulty : parrestore_faulty; }

// The last open or create that the program made, as its trace of the same run shows it.
SystemCall last_open(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
    const TracedRun traced = run_traced(traced_build(program), arguments, options);
    for (auto call = traced.calls.rbegin(); call != traced.calls.rend(); ++call)
        if (call->service == "open" || call->service == "create") return *call;
    ADD_FAILURE() << "no open in the trace";
    return {};
}

// Windows paths of the Linux files: Wine's drive Z: is the Linux root.
std::string windows_path(const std::string& path) { return "Z:" + std::filesystem::absolute(path).string(); }

int open_for_writing(const ScratchDir& dir, const std::string& name) {
    return run_program(test_aid, {"open-for-writing", name}, in_folder(dir.path())).status;
}

// While the program reads its input nobody else may write it; afterwards anyone may.
TEST(WindowsAnswers, TheInputIsNotSharedForWriting) {
    ASSERT_TRUE(windows_programs());
    ScratchDir dir;
    std::string input;
    for (int n = 0; n < 4000; ++n) input += "p\r\n\r\n";
    dir.write("in.txt", input);
    // Nobody reads the console, so the program waits in a console write, its input open,
    // once the pipe is full: long before it is done.
    RunningProgram running(parsplit, {"in.txt"}, in_folder(dir.path()));
    ASSERT_TRUE(wait_until_exists(dir / "00000001.txt"));
    EXPECT_EQ(open_for_writing(dir, "in.txt"), sharing_violation);
    RunResult run = running.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "in.txt"), input);
    EXPECT_EQ(open_for_writing(dir, "in.txt"), 0);
}

// A Unix socket in the output's place exists but cannot be opened even to be looked at,
// so nothing tells that it is not the input: it is refused as a file that must be kept.
TEST(WindowsAnswers, AnOutputThatCannotBeLookedAtIsRefused) {
    ASSERT_TRUE(windows_programs());
    ScratchDir dir;
    dir.write("in.txt", "a\r\n");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir / "00000001.txt";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    RunResult run = run_program(parsplit, {"in.txt"}, in_folder(dir.path()));
    close(sock);
    expect_report(run, 5, parsplit_title + "opening 00000001.txt... ");
    expect_files(dir.entries(), {{"in.txt", "a\r\n"}, {"00000001.txt", "<other>"}});
}

// An existing hidden or system file as output is refused with 5, as Windows refuses to
// replace it with a normal file, and is left as it was (Wine would replace it).
TEST(WindowsAnswers, AHiddenOrSystemOutputIsRefused) {
    ASSERT_TRUE(windows_programs());
    constexpr int access_denied = 5;
    struct ProgramCase {
        const std::string& program;
        std::vector<std::string> arguments;
        std::string output;
        int status;
        std::string console;  // up to the report
        int report;           // -1: none
    };
    const std::vector<ProgramCase> programs = {
        {parsplit, {"in.txt"}, "00000001.txt", access_denied, parsplit_title + "opening 00000001.txt... ",
         access_denied},
        {parrestore, {"in.txt", "out.txt", "60"}, "out.txt", 2,
         parrestore_title + parrestore::messages::cannot_write + "out.txt\r\n", -1},
    };
    for (const ProgramCase& p : programs) {
        for (const char* attribute : {"h", "s"}) {
            SCOPED_TRACE(p.output + " with the attribute " + attribute);
            ScratchDir dir;
            const Files files = {{"in.txt", "a\r\n"}, {p.output, "keep\r\n"}};
            for (const auto& [name, bytes] : files) dir.write(name, bytes);
            ASSERT_EQ(run_program(test_aid, {"add-attributes", p.output, attribute}, in_folder(dir.path())).status, 0);

            const RunResult run = run_program(p.program, p.arguments, in_folder(dir.path()));
            EXPECT_EQ(run.status, p.status);
            auto [before, code] = split_report(run.output);
            EXPECT_EQ(shown(before), shown(p.console));
            EXPECT_EQ(code, p.report);
            expect_files(dir.entries(), files);

            const SystemCall refused = last_open(p.program, p.arguments, in_folder(dir.path()));
            EXPECT_EQ(refused.service, "create");
            EXPECT_EQ(refused.name, p.output);
            EXPECT_EQ(refused.error, access_denied);
        }
    }
}

// A neighbour outside Wine exchanges the output's name, again and again, with a file that
// is kept (read-only or hidden) while the program opens it: whatever the moment, the kept
// file is never emptied or written, since the handle that the program would write is
// checked before anything empties it.
TEST(WindowsAnswers, AKeptFileExchangedWithTheOutputIsNeverWritten) {
    ASSERT_TRUE(windows_programs());
    constexpr int runs = 40;
    struct ProgramCase {
        const std::string& program;
        std::vector<std::string> arguments;
        std::string output;
    };
    const std::vector<ProgramCase> programs = {
        {parsplit, {"in.txt"}, "00000001.txt"},
        {parrestore, {"in.txt", "out.txt", "60"}, "out.txt"},
    };
    const std::string kept_bytes = "keep\r\n";
    for (const ProgramCase& p : programs) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(p.output + (hidden ? ", a hidden file" : ", a read-only file"));
            ScratchDir dir;
            dir.write("in.txt", "a\r\n");
            dir.write(p.output, "old\r\n");
            dir.write("kept.txt", kept_bytes);
            if (hidden) {
                ASSERT_EQ(run_program(test_aid, {"add-attributes", "kept.txt", "h"}, in_folder(dir.path())).status, 0);
            } else {
                ASSERT_EQ(chmod((dir / "kept.txt").c_str(), 0444), 0);
            }
            const Followed kept(dir / "kept.txt");
            std::map<int, int> statuses;
            {
                Neighbour exchanger(name_exchanges(dir / p.output, dir / "kept.txt"));
                for (int run = 0; run < runs; ++run) {
                    const RunResult result = run_program(p.program, p.arguments, in_folder(dir.path()));
                    ++statuses[result.status];
                    ASSERT_EQ(kept.size(), static_cast<long long>(kept_bytes.size()))
                        << "written in run " << run << ", status " << result.status;
                }
            }
            EXPECT_EQ(read_file(kept.name_among({dir / "kept.txt", dir / p.output})), kept_bytes);
            for (const auto& [status, count] : statuses)
                RecordProperty(p.output + (hidden ? "_hidden" : "_read_only") + "_status_" + std::to_string(status),
                               count);
        }
    }
}

// Every read of a message that is longer than what it asks for brings part of it, with
// the answer ERROR_MORE_DATA: the bytes are all there, and the copy is as from a file.
TEST(WindowsAnswers, MessagesLongerThanTheBufferAreReadWhole) {
    ASSERT_TRUE(windows_programs());
    std::string input;
    for (int n = 0; n < 300; ++n) input += std::to_string(n) + " " + std::string(static_cast<size_t>(n % 90), 'z') + "\r\n";
    ScratchDir reference_dir;
    reference_dir.write("in.txt", input);
    const RunResult reference = run_program(parrestore, {"in.txt", "out.txt", "60"}, in_folder(reference_dir.path()));
    ASSERT_EQ(reference.status, 0);
    const Files expected = reference_dir.entries();

    for (const char* size : {"1", "127", "128", "129", "300", "4096"}) {
        SCOPED_TRACE(std::string("messages of ") + size + " bytes");
        ScratchDir dir;
        dir.write("in.txt", input);
        RunResult run = run_program(test_aid, {"message-pipe", size, "in.txt", windows_path(parrestore), "PIPE", "out.txt", "60"},
                                    in_folder(dir.path()));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(shown(run.output), shown(reference.output));
        expect_files(dir.entries(), expected);
    }
}

// Wine takes its code pages from the locale: a Russian one gives the ANSI code page 1251
// and the OEM (console) code page 866, the C locale 1252 and 437, and a locale whose
// language has no code page of its own, such as Hindi in India, UTF-8 (65001) for both.
// The Russian and the Hindi locale are made for the test, in UTF-8, so that Wine also
// keeps the Linux names in UTF-8; the locale is set for the runs of the test while the
// object lives.
class WineLocale {
public:
    enum Kind { c_locale, russian, hindi };
    explicit WineLocale(Kind kind) {
        const char* made_name = kind == russian ? "ru_RU" : kind == hindi ? "hi_IN" : nullptr;
        if (made_name != nullptr) {
            const std::string command = std::string("localedef -i ") + made_name + " -f UTF-8 '" +
                                        (dir_ / (std::string(made_name) + ".UTF-8")) + "' >/dev/null 2>&1";
            made_ = std::system(command.c_str()) == 0;
            if (!made_) return;
        }
        made_ = true;
        for (const char* name : {"LOCPATH", "LC_ALL"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        if (made_name != nullptr) setenv("LOCPATH", dir_.path().c_str(), 1);
        setenv("LC_ALL", made_name != nullptr ? (std::string(made_name) + ".UTF-8").c_str() : "C", 1);
    }
    ~WineLocale() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    WineLocale(const WineLocale&) = delete;
    WineLocale& operator=(const WineLocale&) = delete;
    bool made() const { return made_; }

private:
    ScratchDir dir_;
    bool made_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A character that the console's code page lacks becomes "?", which names no file: never
// a look-alike, which could name another file, be a folder separator, or a control byte
// or a space that splits the word; in UTF-8, nor the replacement character U+FFFD for
// half of a UTF-16 pair typed without its other half (a surrogate's three bytes below
// stand for that unit alone), which another file's name may hold. Each name is typed as
// its characters; the program
// refuses it, with the code that the system gives for the "?" (123, an invalid name),
// touches no file, and writes nothing anywhere, in its folder or outside it.
TEST(WindowsAnswers, ACharacterThatTheCodePageLacksNamesNoFile) {
    ASSERT_TRUE(windows_programs());
    constexpr int invalid_name = 123;  // ERROR_INVALID_NAME
    struct NameCase {
        const char* what;
        WineLocale::Kind locale;
        const std::string& program;
        std::vector<std::string> arguments;
        Files files;             // in the run's folder, before the run and after it
        int status;
        std::string console;     // up to the report
        int report;              // -1: none
        std::string refused;     // the name that the last open or create was given
    };
    const std::vector<NameCase> cases = {
        {"an accented letter beside the same name without the accent", WineLocale::russian, parrestore,
         {"in.txt", "café.txt", "60"}, {{"in.txt", "a\r\n"}, {"cafe.txt", "keep\r\n"}}, 2,
         parrestore_title + parrestore::messages::cannot_write + "caf?.txt\r\n", -1, "caf?.txt"},
        {"a fullwidth solidus (U+FF0F) as a folder separator, out of the run's folder", WineLocale::russian,
         parrestore, {"in.txt", "sub／..／..／victim.txt", "60"}, {{"in.txt", "a\r\n"}, {"sub", "<dir>"}}, 2,
         parrestore_title + parrestore::messages::cannot_write + "sub?..?..?victim.txt\r\n", -1,
         "sub?..?..?victim.txt"},
        {"a right single quotation mark (U+2019) beside a name with an apostrophe", WineLocale::russian, parsplit,
         {"it’s.txt"}, {{"it's.txt", "p\r\n"}}, invalid_name, parsplit_title, invalid_name, "it?s.txt"},
        {"a section sign, which 866 would make the separator 0x15", WineLocale::russian, parsplit, {"§1.txt"},
         {{"1.txt", "p\r\n"}}, invalid_name, parsplit_title, invalid_name, "?1.txt"},
        {"an arrow, which 866 would make the separator 0x1A", WineLocale::russian, parsplit, {"a→b.txt"},
         {{"a", "p\r\n"}}, invalid_name, parsplit_title, invalid_name, "a?b.txt"},
        {"an en space (U+2002), which 437 would make a space", WineLocale::c_locale, parsplit, {"a\u2002b.txt"},
         {{"a", "p\r\n"}}, invalid_name, parsplit_title, invalid_name, "a?b.txt"},
        {"a lone high surrogate (U+D800) beside a name with U+FFFD, in UTF-8", WineLocale::hindi, parrestore,
         {"in.txt", "a\xed\xa0\x80" "b.txt", "60"}, {{"in.txt", "a\r\n"}, {"a\ufffdb.txt", "keep\r\n"}}, 2,
         parrestore_title + parrestore::messages::cannot_write + "a?b.txt\r\n", -1, "a?b.txt"},
        {"a lone low surrogate (U+DC00) beside a name with U+FFFD, in UTF-8", WineLocale::hindi, parsplit,
         {"a\xed\xb0\x80" "b.txt"}, {{"a\ufffdb.txt", "p\r\n"}}, invalid_name, parsplit_title, invalid_name,
         "a?b.txt"},
        {"a pair's halves the wrong way round, and a whole pair kept, in UTF-8", WineLocale::hindi, parsplit,
         {"\xed\xb0\x80\xed\xa0\x80\U0001F600.txt"}, {{"\ufffd\ufffd\U0001F600.txt", "p\r\n"}}, invalid_name,
         parsplit_title, invalid_name, "??\U0001F600.txt"},
    };
    for (const WineLocale::Kind kind : {WineLocale::russian, WineLocale::c_locale, WineLocale::hindi}) {
        WineLocale locale(kind);
        ASSERT_TRUE(locale.made()) << "localedef cannot make the locale " << kind;
        for (const NameCase& c : cases) {
            if (c.locale != kind) continue;
            SCOPED_TRACE(c.what);
            ScratchDir dir;
            const std::string folder = dir / "run";
            std::filesystem::create_directory(folder);
            for (const auto& [name, bytes] : c.files) {
                if (bytes == "<dir>")
                    std::filesystem::create_directory(folder + "/" + name);
                else
                    write_file(folder + "/" + name, bytes);
            }
            RunOptions options = in_folder(folder);
            options.unicode_arguments = true;

            const RunResult run = run_program(c.program, c.arguments, options);
            EXPECT_EQ(run.status, c.status);
            auto [before, code] = split_report(run.output);
            EXPECT_EQ(shown(before), shown(c.console));
            EXPECT_EQ(code, c.report);
            expect_files(dir.entries(), {{"run", "<dir>"}});
            expect_files(folder_entries(folder), c.files);

            const SystemCall refused = last_open(c.program, c.arguments, options);
            EXPECT_EQ(refused.name, c.refused);
            EXPECT_EQ(refused.error, invalid_name);
        }
    }
}

// A name typed on a Russian console reaches the program in code page 866, as it shows
// there; the same name opens the file, whose Linux name is its UTF-8 form.
TEST(WindowsAnswers, NamesAreTakenInTheConsolesCodePage) {
    ASSERT_TRUE(windows_programs());
    WineLocale russian(WineLocale::russian);
    ASSERT_TRUE(russian.made()) << "localedef cannot make ru_RU.UTF-8";
    const std::string input_866 = "\xa2\xe5\xae\xa4.txt";           // вход.txt
    const std::string output_866 = "\xa2\xeb\xe5\xae\xa4.txt";      // выход.txt
    const std::string missing_866 = "\xad\xa5\xe2.txt";             // нет.txt
    const std::string input_utf8 = "\xd0\xb2\xd1\x85\xd0\xbe\xd0\xb4.txt";
    const std::string output_utf8 = "\xd0\xb2\xd1\x8b\xd1\x85\xd0\xbe\xd0\xb4.txt";
    const std::string& title = parrestore_title;

    ScratchDir dir;
    dir.write(input_utf8, "abc\r\n");
    RunResult run = run_program(parrestore, {input_866, output_866, "60"}, in_folder(dir.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shown(run.output), shown(title + parrestore::messages::farewell + "\r\n"));
    expect_files(dir.entries(), {{input_utf8, "abc\r\n"}, {output_utf8, "abc\r\n\r\n"}});

    run = run_program(parrestore, {missing_866, output_866, "60"}, in_folder(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(shown(run.output), shown(title + parrestore::messages::cannot_open + missing_866 + "\r\n"));
}

// Runs parsplit so many times, four at once, each in a fresh folder that prepare fills,
// with its console a pipe of 4096 bytes: once the program waits in a console write it is
// interrupted, and the pipe is read read_after_ms(n) later, n counting the runs from 0.
constexpr int console_pipe_size = 4096;
void interrupt_waiting_writes(int runs, const std::vector<std::string>& arguments,
                              const std::function<void(const ScratchDir&, RunOptions&)>& prepare,
                              const std::function<int(int)>& read_after_ms,
                              const std::function<void(const RunResult&)>& check) {
    constexpr int runs_at_once = 4;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < runs_at_once; ++worker) {
        workers.emplace_back([&, worker] {
            for (int n = worker; n < runs; n += runs_at_once) {
                const int after_ms = read_after_ms(n);
                SCOPED_TRACE("run " + std::to_string(n) + ", the pipe read " + std::to_string(after_ms) + " ms after the interrupt");
                // A run that Wine failed to start is started again, once (start_again).
                for (int start = 1;; ++start) {
                    ScratchDir dir;
                    RunOptions options = in_folder(dir.path());
                    options.pipe_size = console_pipe_size;
                    prepare(dir, options);
                    RunningProgram running(parsplit, arguments, options);
                    if (running.wait_until_writing()) {
                        running.send(SIGINT);
                        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
                        check(running.finish());
                        break;
                    }
                    const RunResult run = running.finish();
                    const std::string console = run.output.substr(std::min(run.output.size(), options.pipe_prefill.size()));
                    if (start_again(parsplit, start, run.status, console)) continue;
                    ADD_FAILURE() << "the console write never waited; status " << run.status << ", console " << shown(run.output);
                    break;
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// The console a pipe of 4096 bytes that nobody reads: the program waits in a console
// write, which Wine cannot cancel, when the interrupt comes. The pipe is read a tenth of
// a second later, while the handler still tries to cancel the write: the write completes,
// and the block that it took must not be written again. Every run ends with 255 and a
// console that a whole run's console begins with.
TEST(WindowsAnswers, AnInterruptedConsoleWriteIsNeverWrittenTwice) {
    ASSERT_TRUE(windows_programs());
    std::string input;
    for (int i = 0; i < 5000; ++i) input.append("p").append(std::to_string(i)).append("\r\n\r\n");
    ScratchDir whole_dir;
    whole_dir.write("in.txt", input);
    const RunResult whole = run_program(parsplit, {"in.txt"}, in_folder(whole_dir.path()));
    ASSERT_EQ(whole.status, 0);

    interrupt_waiting_writes(
        400, {"in.txt"}, [&](const ScratchDir& dir, RunOptions&) { dir.write("in.txt", input); },
        [](int n) { return 100 + n % 21; },
        [&](const RunResult& run) {
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(shown(run.output), shown(whole.output.substr(0, run.output.size())));
            EXPECT_LE(run.output.size(), whole.output.size());
        });
}

// A keyboard interrupt once the catches are undone is ignored: the program ends with the
// status of its stop and its whole report. parsplit on a missing input, its console a
// pipe of 4096 bytes that already holds so much that the title fits and the report
// waits; the interrupt comes while the report waits, and the pipe is read 0 to 10 ms
// later. A handler that returned would let Wine now and then kill the run meanwhile.
TEST(WindowsAnswers, AnInterruptAfterTheCatchesAreUndoneIsIgnored) {
    ASSERT_TRUE(windows_programs());
    ScratchDir reference_dir;
    const RunResult reference = run_program(parsplit, {"missing.txt"}, in_folder(reference_dir.path()));
    ASSERT_EQ(reference.status, 2);
    ASSERT_EQ(split_report(reference.output).first, parsplit_title);
    const std::string prefill(console_pipe_size - parsplit_title.size() - 5, 'x');

    interrupt_waiting_writes(
        1000, {"missing.txt"}, [&](const ScratchDir&, RunOptions& options) { options.pipe_prefill = prefill; },
        [](int n) { return n % 11; },
        [&](const RunResult& run) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(shown(run.output), shown(prefill + reference.output));
        });
}

// The console's control events that Wine cannot send, each sent by the test aid as Windows
// sends it, while parrestore waits in a read of a FIFO that nobody writes (a read that
// Wine cannot cancel): Ctrl-C and Ctrl-Break, and closing the window, logging off and
// shutting down, which end the run as Ctrl-C does. The stop runs on the program's own
// thread, which is never frozen, and writes out the console.
TEST(WindowsAnswers, EveryControlEventRunsTheStopOnTheProgramsThread) {
    ASSERT_TRUE(windows_programs());
    constexpr int frozen_status = 124;  // the test aid's answer when it saw the thread frozen
    const std::string title = std::string(parrestore::messages::title) + "\r\n";
    const struct {
        const char* name;
        const char* number;
    } events[] = {{"Ctrl-C", "0"}, {"Ctrl-Break", "1"}, {"close", "2"}, {"logoff", "5"}, {"shutdown", "6"}};
    for (const auto& event : events) {
        SCOPED_TRACE(event.name);
        ScratchDir dir;
        ASSERT_EQ(mkfifo((dir / "in.txt").c_str(), 0600), 0);
        // A writer that never writes, so that the read waits instead of meeting the end.
        const int writer = open((dir / "in.txt").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const RunResult run = run_program(
            test_aid, {"console-event", event.number, "out.txt", windows_path(parrestore), "in.txt", "out.txt", "60"},
            in_folder(dir.path()));
        close(writer);
        EXPECT_NE(run.status, frozen_status) << "the program's thread was frozen";
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(shown(run.output), shown(title));
        expect_files(dir.entries(), {{"in.txt", "<other>"}, {"out.txt", ""}});
    }
}

}  // namespace
