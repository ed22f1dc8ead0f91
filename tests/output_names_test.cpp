// Output names that the system itself resolves, with every check that it makes while it
// follows their links: each case is refused with the code of the system's answer, and
// the folder is left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fs_settings.h"
#include "tests/support/report.h"
#include "tests/support/running.h"
#include "tests/support/scratch.h"

namespace textio {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDir;
using testing::shown;

const std::string input_bytes = "abc\r\n";

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Everything below the folder, by path: a file's bytes, a link's target, or "<dir>".
void add_tree(const std::string& path, const std::string& prefix, std::map<std::string, std::string>& found) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const std::string name = prefix + entry.path().filename().string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            found[name] = "<dir>";
            add_tree(entry.path().string(), name + "/", found);
        } else {
            found[name] = testing::read_file(entry.path().string());
        }
    }
}

std::map<std::string, std::string> tree(const ScratchDir& dir) {
    std::map<std::string, std::string> found;
    add_tree(dir.path(), "", found);
    return found;
}

void link(const ScratchDir& dir, const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
}

// A program's run in a folder where the mount that holds it follows no symbolic link:
// unshare and the shell are this machine's programs, and the shell starts the program as
// the tests start every program (under a cross build's emulator there).
const std::string no_link_followed =
    "mount --bind \"$PWD\" \"$PWD\" && mount -o remount,bind,nosymfollow \"$PWD\" \"$PWD\" && cd \"$PWD\" && exec ";

std::vector<std::string> in_namespace(const std::string& script, const std::string& program,
                                      const std::vector<std::string>& words) {
    const std::string emulator = testing::emulator_command();
    std::vector<std::string> command{"--mount", "--propagation", "private", "sh", "-c",
                                     script + (emulator.empty() ? "" : emulator + " ") + "\"$0\" \"$@\"", program};
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

// Why the mount namespace with a nosymfollow mount cannot be had here, or empty.
std::string why_no_nosymfollow_mount() {
    ScratchDir dir;
    RunOptions host = testing::in_folder(dir.path());
    host.host_program = true;
    const RunResult tried = testing::run_program(
        "/usr/bin/unshare", {"--mount", "--propagation", "private", "sh", "-c", no_link_followed + "true"}, host);
    return tried.status == 0 ? "" : "unshare --mount with a nosymfollow bind mount fails here: " + shown(tried.output);
}

RunResult run_in(const ScratchDir& dir, bool nosymfollow, const std::string& program,
                 const std::vector<std::string>& words) {
    RunOptions options = testing::in_folder(dir.path());
    if (!nosymfollow) return testing::run_program(program, words, options);
    options.host_program = true;
    return testing::run_program("/usr/bin/unshare", in_namespace(no_link_followed, program, words), options);
}

struct NameCase {
    const char* what;
    // Makes the output name as the case says, beside in.txt.
    std::function<void(const ScratchDir&, const std::string& name)> make;
    int code;                  // parsplit's report code
    bool nosymfollow = false;  // run where the mount follows no link
    const char* tail = "";     // put after parrestore's output name; parsplit then has no case
};

const NameCase name_cases[] = {
    {"a link on a mount that follows none",
     [](const ScratchDir& dir, const std::string& name) {
         dir.write("victim.txt", "keep\r\n");
         link(dir, "victim.txt", name);
     },
     3, true},
    {"41 links in one name, 40 of them in its folder part",
     [](const ScratchDir& dir, const std::string& name) {
         ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
         std::string previous = "real";
         for (int i = 1; i <= 40; ++i) {
             link(dir, previous, "D" + std::to_string(i));
             previous = "D" + std::to_string(i);
         }
         link(dir, "D40/out.txt", name);
     },
     3},
    {"a name that ends in a slash", [](const ScratchDir&, const std::string&) {}, 5, false, "/"},
    {"a link to a missing name that ends in a slash",
     [](const ScratchDir& dir, const std::string& name) { link(dir, "x/", name); }, 5},
    {"a link to a file's name with a slash after it",
     [](const ScratchDir& dir, const std::string& name) {
         dir.write("f", "keep\r\n");
         link(dir, "f/", name);
     },
     5},
    {"a dangling link into a missing folder",
     [](const ScratchDir& dir, const std::string& name) { link(dir, "../nofolder/x", name); }, 3},
    {"a link to a dangling link into a missing folder",
     [](const ScratchDir& dir, const std::string& name) {
         link(dir, "nofolder/x", "inner");
         link(dir, "inner", name);
     },
     3},
};

// Where a case cannot be had, the others run, and the test then says which it skipped.
TEST(OutputNames, TheSystemsAnswerGivesTheCodeAndNothingChanges) {
    const std::string no_mount = why_no_nosymfollow_mount();
    std::string skipped;
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(c.what);
        if (c.nosymfollow && !no_mount.empty()) {
            skipped += std::string("the case of ") + c.what + ": " + no_mount + "; ";
            continue;
        }
        {
            ScratchDir dir;
            dir.write("in.txt", input_bytes);
            c.make(dir, "out.txt");
            const auto before = tree(dir);
            const std::string output = std::string("out.txt") + c.tail;
            const RunResult run = run_in(dir, c.nosymfollow, PARRESTORE_PATH, {"in.txt", output, "60"});
            EXPECT_EQ(run.status, 2) << shown(run.output);
            EXPECT_TRUE(ends_with(run.output, "can't write " + output + "\r\n")) << shown(run.output);
            testing::expect_files(tree(dir), before);
        }
        if (*c.tail != 0) continue;
        ScratchDir dir;
        dir.write("in.txt", input_bytes);
        c.make(dir, "00000001.txt");
        const auto before = tree(dir);
        const RunResult run = run_in(dir, c.nosymfollow, PARSPLIT_PATH, {"in.txt"});
        EXPECT_EQ(run.status, c.code) << shown(run.output);
        EXPECT_EQ(testing::split_report(run.output).second, c.code) << shown(run.output);
        testing::expect_files(tree(dir), before);
    }
    if (!skipped.empty()) GTEST_SKIP() << "the other cases ran; skipped " << skipped;
}

// Where the system follows no link in a sticky folder that writers share unless its owner
// follows it (fs.protected_symlinks), a link that another user owns there is not followed
// for root either: the run is refused and the file that it leads to is kept.
TEST(OutputNames, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
    // The setting stays as read while the test runs: a test that changes it waits.
    const testing::FsSettingsLock settings(testing::FsSettingsLock::Use::read);
    if (testing::read_file("/proc/sys/fs/protected_symlinks") != "1\n")
        GTEST_SKIP() << "fs.protected_symlinks is not 1 here, and the test never changes it";
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    dir.write("shared/in.txt", input_bytes);
    dir.write("victim.txt", "keep\r\n");
    for (const char* name : {"out.txt", "00000001.txt"}) {
        link(dir, "../victim.txt", std::string("shared/") + name);
        ASSERT_EQ(lchown((dir / "shared/" + name).c_str(), 65534, 65534), 0);
    }
    const auto before = tree(dir);
    const RunResult restored = testing::run_program(PARRESTORE_PATH, {"in.txt", "out.txt", "60"},
                                                    testing::in_folder(dir / "shared"));
    EXPECT_EQ(restored.status, 2) << shown(restored.output);
    const RunResult split = testing::run_program(PARSPLIT_PATH, {"in.txt"}, testing::in_folder(dir / "shared"));
    EXPECT_EQ(split.status, 5) << shown(split.output);
    testing::expect_files(tree(dir), before);
}

}  // namespace
}  // namespace textio
