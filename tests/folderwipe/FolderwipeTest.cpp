// Tests of the Folderwipe program: each test copies the real binary into a fresh temporary folder,
// builds a fixture tree around it, runs it as a child process and compares the whole tree before
// and after. The helpers work on open folder handles, because some fixtures are deeper than the
// longest path the system calls accept.

#include <gtest/gtest.h>

#include "fd_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef FOLDERWIPE_BINARY
#error "FOLDERWIPE_BINARY must name the built Folderwipe program"
#endif

extern char** environ;

namespace {

[[noreturn]] void Throw(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

using Fd = Handle;

// ---- building fixtures --------------------------------------------------------------------

Fd OpenFolder(int at, const std::string& rel)
{
    int fd = ::openat(at, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Throw("open folder " + rel);
    }
    return Fd(fd);
}

void MakeFolder(int at, const std::string& rel, mode_t mode = 0755)
{
    if (::mkdirat(at, rel.c_str(), mode) != 0) {
        Throw("mkdir " + rel);
    }
}

// Creates the folder and the folders above it that are missing ("a/b/c").
void MakeFolders(int at, const std::string& rel)
{
    for (std::size_t pos = 0; pos != std::string::npos;) {
        pos = rel.find('/', pos + 1);
        const std::string part = rel.substr(0, pos);
        if (::mkdirat(at, part.c_str(), 0755) != 0 && errno != EEXIST) {
            Throw("mkdir " + part);
        }
    }
}

void WriteFile(int at, const std::string& rel, const std::string& content, mode_t mode = 0644)
{
    Fd fd(::openat(at, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        Throw("create " + rel);
    }
    if (::write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fchmod(fd.Get(), mode) != 0) {
        Throw("write " + rel);
    }
}

void MakeLink(int at, const std::string& rel, const std::string& target)
{
    if (::symlinkat(target.c_str(), at, rel.c_str()) != 0) {
        Throw("symlink " + rel);
    }
}

void MakeHardLink(int fromAt, const std::string& from, int at, const std::string& rel)
{
    if (::linkat(fromAt, from.c_str(), at, rel.c_str(), 0) != 0) {
        Throw("link " + rel);
    }
}

void MakeFifo(int at, const std::string& rel)
{
    if (::mkfifoat(at, rel.c_str(), 0644) != 0) {
        Throw("mkfifo " + rel);
    }
}

// Copies the built program into `folderFd` under `name`.
void InstallProgram(int folderFd, const std::string& name = "Folderwipe")
{
    Fd src(::open(FOLDERWIPE_BINARY, O_RDONLY | O_CLOEXEC));
    Fd dst(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
    if (src.Get() < 0 || dst.Get() < 0) {
        Throw("install " + name);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(src.Get(), buffer, sizeof buffer);
        if (n < 0) {
            Throw("read " FOLDERWIPE_BINARY);
        }
        if (n == 0) {
            break;
        }
        if (::write(dst.Get(), buffer, static_cast<std::size_t>(n)) != n) {
            Throw("write " + name);
        }
    }
    if (::fchmod(dst.Get(), 0755) != 0) {
        Throw("chmod " + name);
    }
}

std::vector<std::string> ListNames(int folderFd)
{
    std::vector<std::string> names;
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        Throw("list folder");
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Removes a tree without following links; used to clean up, errors ignored.
void RemoveTree(int at, const std::string& name)
{
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            Fd folder(fd);
            try {
                for (const std::string& entry : ListNames(folder.Get())) {
                    RemoveTree(folder.Get(), entry);
                }
            } catch (const std::exception&) {
            }
        }
        ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
    } else {
        ::unlinkat(at, name.c_str(), 0);
    }
}

// ---- describing a tree ----------------------------------------------------------------------

// Every entry under a folder by its relative path, with its type, permission bits and content
// (files) or target (links). Link counts and times are left out.
using Tree = std::map<std::string, std::string>;

std::string Octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void Scan(int folderFd, const std::string& prefix, Tree& tree)
{
    for (const std::string& name : ListNames(folderFd)) {
        const std::string key = prefix.empty() ? name : prefix + "/" + name;
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Throw("stat " + key);
        }
        if (S_ISDIR(st.st_mode)) {
            tree[key] = "folder " + Octal(st.st_mode);
            Scan(OpenFolder(folderFd, name).Get(), key, tree);
        } else if (S_ISLNK(st.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
            target.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
            tree[key] = "link -> " + target;
        } else if (S_ISREG(st.st_mode)) {
            std::string content;
            Fd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            char buffer[4096];
            ssize_t n = 0;
            while (file.Get() >= 0 && (n = ::read(file.Get(), buffer, sizeof buffer)) > 0) {
                content.append(buffer, static_cast<std::size_t>(n));
            }
            tree[key] = "file " + Octal(st.st_mode) + " " + content;
        } else {
            tree[key] = "other " + Octal(st.st_mode);
        }
    }
}

Tree Snapshot(int folderFd)
{
    Tree tree;
    Scan(folderFd, "", tree);
    return tree;
}

// The tree without `prefix` and everything under it.
Tree Without(Tree tree, const std::string& prefix)
{
    std::erase_if(tree, [&](const auto& entry) {
        return entry.first == prefix || entry.first.rfind(prefix + "/", 0) == 0;
    });
    return tree;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out.size() > 160 ? out.substr(0, 160) + "..." : out;
}

// The differences between two trees, one line each; empty when they are equal.
std::string Diff(const Tree& expected, const Tree& actual)
{
    std::string out;
    for (const auto& [key, value] : expected) {
        auto it = actual.find(key);
        if (it == actual.end()) {
            out += "missing: " + Printable(key) + "\n";
        } else if (it->second != value) {
            out += "changed: " + Printable(key) + " (" + Printable(value) + " -> " +
                   Printable(it->second) + ")\n";
        }
    }
    for (const auto& [key, value] : actual) {
        if (!expected.count(key)) {
            out += "left over: " + Printable(key) + "\n";
        }
    }
    return out;
}

// ---- running the program --------------------------------------------------------------------

struct Launch {
    std::string program;      // the path handed to exec, absolute or relative to the start folder
    int startFolderFd = -1;   // the current directory of the program
    int programFd = -1;       // when set, run the program from this handle instead (fexecve)
    rlim_t maxOpenFiles = 0;  // when set, the program's limit of open files
};

struct Outcome {
    bool exited = false;
    int code = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

Outcome RunFolderwipe(const Launch& launch)
{
    Fd out(::memfd_create("stdout", MFD_CLOEXEC));
    Fd err(::memfd_create("stderr", MFD_CLOEXEC));
    if (out.Get() < 0 || err.Get() < 0) {
        Throw("memfd_create");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        Throw("fork");
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (launch.startFolderFd >= 0 && ::fchdir(launch.startFolderFd) != 0) {
            ::_exit(126);
        }
        if (::dup2(out.Get(), STDOUT_FILENO) < 0 || ::dup2(err.Get(), STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        if (launch.maxOpenFiles != 0) {
            const struct rlimit limit {launch.maxOpenFiles, launch.maxOpenFiles};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                ::_exit(126);
            }
        }
        char name[] = "Folderwipe";
        char* argv[] = {name, nullptr};
        if (launch.programFd >= 0) {
            ::fexecve(launch.programFd, argv, environ);
        } else {
            ::execve(launch.program.c_str(), argv, environ);
        }
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            Throw("waitpid");
        }
    }
    Outcome outcome;
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.out = ReadAll(out.Get());
    outcome.err = ReadAll(err.Get());
    return outcome;
}

// In a sanitizer build the sanitizer runtime itself warns on stderr when it cannot read the
// executable's name (as in the test of an over-long path); that line is the runtime's own.
std::string WithoutSanitizerNotice(const std::string& text)
{
    static const std::regex notice(
        R"((^|\n)==[0-9]+==WARNING: reading executable name failed[^\n]*\n?)");
    return std::regex_replace(text, notice, "$1");
}

// The program always ends with exit code 0 and prints nothing.
void ExpectQuietExit(const Outcome& outcome)
{
    EXPECT_TRUE(outcome.exited) << "the program did not exit normally";
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(WithoutSanitizerNotice(outcome.err), "");
}

// ---- the scratch folder -----------------------------------------------------------------------

// A fresh temporary folder with the program installed in its sub-folder "app", beside entries whose
// names resemble "map" and a folder "keep"; all of them must survive every run.
class FolderwipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/folderwipe-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            Throw("mkdtemp");
        }
        rootPath_ = pattern;
        root_ = OpenFolder(AT_FDCWD, rootPath_);
        MakeFolder(Root(), "app");
        app_ = OpenFolder(Root(), "app");
        InstallProgram(App());
        MakeFolders(App(), "keep/sub");
        WriteFile(App(), "keep/notes.txt", "notes");
        WriteFile(App(), "keep/sub/.hidden", "hidden");
        MakeFolder(App(), "Map");
        WriteFile(App(), "Map/file", "upper case");
        WriteFile(App(), "map.old", "old");
        MakeFolder(App(), "map ");
        WriteFile(App(), "map /file", "trailing blank");
        WriteFile(App(), ".map", "hidden");
    }

    void TearDown() override
    {
        app_.Reset();
        root_.Reset();
        RemoveTree(AT_FDCWD, rootPath_);
    }

    int Root() const { return root_.Get(); }
    int App() const { return app_.Get(); }
    std::string RootPath(const std::string& rel = "") const
    {
        return rel.empty() ? rootPath_ : rootPath_ + "/" + rel;
    }

    // Runs the installed program by its absolute path, started in the scratch folder.
    Outcome RunProgram(rlim_t maxOpenFiles = 0)
    {
        return RunFolderwipe(Launch{RootPath("app/Folderwipe"), Root(), -1, maxOpenFiles});
    }

    // A small tree under `rel`: a file, a hidden file and a nested folder.
    void MakeSmallTree(const std::string& rel)
    {
        MakeFolders(Root(), rel + "/sub/inner");
        WriteFile(Root(), rel + "/file.txt", "content");
        WriteFile(Root(), rel + "/.hidden", "hidden");
        WriteFile(Root(), rel + "/sub/inner/deep.txt", "deep");
    }

private:
    std::string rootPath_;
    Fd root_;
    Fd app_;
};

// ---- nothing to remove ----------------------------------------------------------------------

TEST_F(FolderwipeTest, DeletesNothingWithoutAMapFolder)
{
    // Each case leaves no folder named map beside the program; the whole scratch tree must stay.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"no map", [] {}},
        {"map is a file", [&] { WriteFile(App(), "map", "not a folder"); }},
        {"map is a relative link to a folder", [&] { MakeLink(App(), "map", "../elsewhere"); }},
        {"map is an absolute link to a folder",
         [&] { MakeLink(App(), "map", RootPath("elsewhere")); }},
        {"map is a link to the program's own folder", [&] { MakeLink(App(), "map", "."); }},
        {"map is a link to a file", [&] { MakeLink(App(), "map", "../elsewhere/file.txt"); }},
        {"map is a dangling link", [&] { MakeLink(App(), "map", "../missing"); }},
        {"map is a fifo", [&] { MakeFifo(App(), "map"); }},
    };
    for (const auto& [title, setup] : cases) {
        SCOPED_TRACE(title);
        RemoveTree(App(), "map");
        RemoveTree(Root(), "elsewhere");
        MakeSmallTree("elsewhere");
        setup();
        const Tree before = Snapshot(Root());

        ExpectQuietExit(RunProgram());

        EXPECT_EQ(Diff(before, Snapshot(Root())), "");
    }
}

// ---- removing the tree ------------------------------------------------------------------------

TEST_F(FolderwipeTest, RemovesADeepTreeWithHiddenAndOddlyNamedEntries)
{
    MakeFolder(App(), "map");
    Fd map = OpenFolder(App(), "map");
    const std::vector<std::string> files = {
        "plain.txt",
        ".hidden",
        "with blank",
        " leading and trailing ",
        "line\nbreak",
        "\xff\xfe not UTF-8",
        "\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0",
        "*.*",
        "-rf",
        "..hidden-dots",
        std::string(255, 'n'),
    };
    for (const std::string& name : files) {
        WriteFile(map.Get(), name, "x");
    }
    MakeFolders(map.Get(), ".hidden-folder/.inner");
    WriteFile(map.Get(), ".hidden-folder/.inner/.file", "x");
    MakeFolders(map.Get(), "map/map");
    WriteFile(map.Get(), "map/map/map", "a map inside map");
    MakeFolders(map.Get(), "folder with\nnewline/and blank");
    WriteFile(map.Get(), "folder with\nnewline/and blank/\xe9t\xe9", "x");
    MakeFolders(map.Get(), "empty/empty");
    WriteFile(map.Get(), "owner-write-only", "x", 0200);
    WriteFile(map.Get(), "program", "x", 0755);
    MakeFifo(map.Get(), "fifo");

    // A chain of 300 folders: deeper than the program may hold handles for (its limit is set to 16
    // below) and longer as a path than the system calls accept; hidden files along the way.
    Fd level = OpenFolder(map.Get(), ".");
    const std::string levelName = "deep-folder-level-xx";
    for (int depth = 0; depth < 300; ++depth) {
        if (depth % 50 == 0) {
            WriteFile(level.Get(), ".hidden-" + std::to_string(depth), "x");
            WriteFile(level.Get(), "file", "x");
        }
        MakeFolder(level.Get(), levelName);
        level = OpenFolder(level.Get(), levelName);
    }
    WriteFile(level.Get(), ".bottom", "x");
    level.Reset();
    map.Reset();

    const Tree before = Snapshot(Root());
    ASSERT_GT(before.size(), 320u);

    ExpectQuietExit(RunProgram(16));

    EXPECT_EQ(Diff(Without(before, "app/map"), Snapshot(Root())), "");
}

TEST_F(FolderwipeTest, KeepsReadOnlyFilesAndTheFoldersAboveThem)
{
    // The program decides by the owner's write bit, also when it runs as root (as these tests may),
    // for whom the system itself would refuse nothing.
    MakeFolders(App(), "map/a/b/deeper");
    MakeFolders(App(), "map/a/c");
    MakeFolders(App(), "map/x/y");
    MakeFolders(App(), "map/z/z");
    WriteFile(App(), "map/a/b/read-only.txt", "kept", 0444);
    WriteFile(App(), "map/a/b/writable.txt", "gone", 0644);
    WriteFile(App(), "map/a/b/deeper/read-only-program", "kept", 0555);
    WriteFile(App(), "map/a/c/gone.txt", "gone");
    WriteFile(App(), "map/top-read-only", "kept", 0400);
    WriteFile(App(), "map/x/others-may-write", "kept", 0466);
    WriteFile(App(), "map/x/y/owner-write-only", "gone", 0200);
    WriteFile(App(), "map/z/z/gone.txt", "gone");
    WriteFile(App(), "map/.hidden", "gone");
    const Tree before = Snapshot(Root());

    ExpectQuietExit(RunProgram());

    Tree expected = Without(before, "app/map");
    for (const char* kept : {"app/map", "app/map/a", "app/map/a/b", "app/map/a/b/read-only.txt",
                             "app/map/a/b/deeper", "app/map/a/b/deeper/read-only-program",
                             "app/map/top-read-only", "app/map/x", "app/map/x/others-may-write"}) {
        expected[kept] = before.at(kept);
    }
    EXPECT_EQ(Diff(expected, Snapshot(Root())), "");
}

TEST_F(FolderwipeTest, RemovesLinksInsideMapAsLinksAndLeavesTheirTargets)
{
    MakeSmallTree("outside");
    WriteFile(Root(), "outside/read-only.txt", "ro", 0444);
    MakeFolders(App(), "map/nested/deeper");
    const std::vector<std::pair<std::string, std::string>> links = {
        {"map/to-outside-absolute", RootPath("outside")},
        {"map/to-outside-relative", "../../outside"},
        {"map/to-a-file", "../../outside/file.txt"},
        {"map/to-a-read-only-file", "../../outside/read-only.txt"},
        {"map/to-the-program-folder", ".."},
        {"map/to-the-scratch-folder", RootPath()},
        {"map/to-itself", "."},
        {"map/dangling", "missing"},
        {"map/nested/to-outside-sub", "../../../outside/sub"},
        {"map/nested/deeper/to-the-program", "../../../Folderwipe"},
        {"map/nested/deeper/up-two", "../.."},
    };
    for (const auto& [rel, target] : links) {
        MakeLink(App(), rel, target);
    }
    WriteFile(App(), "map/nested/deeper/file", "gone");
    // A second name of a file outside: removing it leaves the file outside as it is.
    MakeHardLink(Root(), "outside/file.txt", App(), "map/nested/hard-link");
    const Tree before = Snapshot(Root());

    ExpectQuietExit(RunProgram());

    EXPECT_EQ(Diff(Without(before, "app/map"), Snapshot(Root())), "");
}

// ---- which map --------------------------------------------------------------------------------

TEST_F(FolderwipeTest, RemovesOnlyTheMapBesideTheExecutableWhateverTheStartFolder)
{
    struct Case {
        const char* title;
        std::vector<std::string> maps;  // folders that get a map tree
        std::string program;            // how the program is started (relative to `start`)
        std::string start;              // the start folder, relative to the scratch folder
        std::vector<std::string> gone;  // the maps that must be removed
        bool linkInOther = false;       // other/Folderwipe is a link to the program
    };
    const std::vector<Case> cases = {
        {"the start folder holds a map of its own", {"app", "other"}, "", "other", {"app/map"}},
        {"only the start folder holds a map", {"other"}, "", "other", {}},
        {"a map in the folder above the program", {"", "app"}, "", "", {"app/map"}},
        {"started by a relative path", {"app", "other"}, "../app/Folderwipe", "other", {"app/map"}},
        {"started in its own folder", {"app", "other"}, "./Folderwipe", "app", {"app/map"}},
        {"started inside the map folder", {"app"}, "", "app/map/sub", {"app/map"}},
        // The executable is the file the link leads to, and its map is the one that goes.
        {"started through a link in another folder", {"app", "other"}, "./Folderwipe", "other",
         {"app/map"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const std::string& folder : {std::string(), std::string("app")}) {
            RemoveTree(Root(), folder.empty() ? "map" : folder + "/map");
        }
        RemoveTree(Root(), "other");
        MakeFolder(Root(), "other");
        WriteFile(Root(), "other/sibling.txt", "stays");
        for (const std::string& folder : c.maps) {
            MakeSmallTree(folder.empty() ? "map" : folder + "/map");
        }
        if (c.linkInOther) {
            MakeLink(Root(), "other/Folderwipe", "../app/Folderwipe");
        }
        const Tree before = Snapshot(Root());
        Fd start = OpenFolder(Root(), c.start.empty() ? "." : c.start);

        const std::string program = c.program.empty() ? RootPath("app/Folderwipe") : c.program;
        ExpectQuietExit(RunFolderwipe(Launch{program, start.Get(), -1, 0}));

        Tree expected = before;
        for (const std::string& gone : c.gone) {
            expected = Without(expected, gone);
        }
        EXPECT_EQ(Diff(expected, Snapshot(Root())), "");
    }
}

TEST_F(FolderwipeTest, DeletesNothingWhenItsOwnPathCannotBeRead)
{
    // The program's path is longer than the kernel hands out: no map is removed, neither the one
    // beside it nor one in the start folder or above.
    MakeSmallTree("map");
    Fd level = OpenFolder(Root(), ".");
    for (int depth = 0; depth < 250; ++depth) {
        MakeFolder(level.Get(), "a-long-folder-name-x");
        level = OpenFolder(level.Get(), "a-long-folder-name-x");
    }
    InstallProgram(level.Get());
    MakeFolder(level.Get(), "map");
    WriteFile(level.Get(), "map/file", "stays");
    MakeSmallTree("app/map");
    const Tree before = Snapshot(Root());

    ExpectQuietExit(RunFolderwipe(Launch{"./Folderwipe", level.Get(), -1, 0}));

    EXPECT_EQ(Diff(before, Snapshot(Root())), "");
}

TEST_F(FolderwipeTest, DeletesNothingWhenItsExecutableWasDeleted)
{
    // Started from a handle of a file that no longer has a name, the path the kernel reports
    // names no executable; the map in its former folder stays.
    MakeSmallTree("app/map");
    InstallProgram(App(), "Removed");
    Fd program(::openat(App(), "Removed", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(program.Get(), 0);
    ASSERT_EQ(::unlinkat(App(), "Removed", 0), 0);
    const Tree before = Snapshot(Root());

    ExpectQuietExit(RunFolderwipe(Launch{"", App(), program.Get(), 0}));

    EXPECT_EQ(Diff(before, Snapshot(Root())), "");
}

// ---- mount points and races -----------------------------------------------------------------

TEST_F(FolderwipeTest, LeavesAFolderMountedInsideMapUntouched)
{
    // A folder from outside, bind-mounted inside map (the counterpart of a junction), in a mount
    // namespace of a child process so that nothing outlives the test.
    MakeSmallTree("outside");
    MakeFolders(App(), "map/mounted");
    WriteFile(App(), "map/gone.txt", "gone");
    const Tree outsideBefore = Snapshot(OpenFolder(Root(), "outside").Get());

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(RootPath("outside").c_str(), RootPath("app/map/mounted").c_str(), nullptr,
                        MS_BIND, nullptr) != 0) {
                ::_exit(77);
            }
            const Outcome outcome = RunProgram();
            if (!outcome.exited || outcome.code != 0 || !outcome.out.empty() ||
                !WithoutSanitizerNotice(outcome.err).empty()) {
                code = 1;
            } else if (Diff(outsideBefore, Snapshot(OpenFolder(Root(), "outside").Get())) != "") {
                code = 2;
            }
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no permission to make a mount namespace and a bind mount";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the program was not quiet or failed, 2: the mounted folder was changed, "
           "3: the tree could not be inspected";
    // Everything else in map went; the mount point itself could not be removed.
    const Tree after = Snapshot(Root());
    EXPECT_EQ(after.count("app/map/gone.txt"), 0u);
    EXPECT_EQ(after.count("app/map/mounted"), 1u);
    EXPECT_EQ(Diff(outsideBefore, Snapshot(OpenFolder(Root(), "outside").Get())), "");
}

TEST_F(FolderwipeTest, AFolderSwappedForALinkDuringTheWalkNeverLeadsOutside)
{
    // A second thread keeps exchanging map/swap, a folder of files, with a link to a folder outside
    // that holds files of the same names, while the program runs. Whatever it finds at the name,
    // the folder outside must keep all its files.
    constexpr int kFiles = 300;
    MakeFolder(Root(), "victim");
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(Root(), "victim/f" + std::to_string(i), "victim");
    }
    const Tree victimBefore = Snapshot(OpenFolder(Root(), "victim").Get());
    const std::string swapPath = RootPath("app/map/swap");
    const std::string decoyPath = RootPath("decoy");

    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RemoveTree(App(), "map");
        RemoveTree(Root(), "decoy");
        MakeFolders(App(), "map/swap");
        for (int i = 0; i < kFiles; ++i) {
            WriteFile(App(), "map/swap/f" + std::to_string(i), "map");
        }
        MakeLink(Root(), "decoy", RootPath("victim"));

        std::atomic<bool> stop{false};
        std::thread racer([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                ::renameat2(AT_FDCWD, swapPath.c_str(), AT_FDCWD, decoyPath.c_str(),
                            RENAME_EXCHANGE);
            }
        });
        const Outcome outcome = RunProgram();
        stop = true;
        racer.join();

        ExpectQuietExit(outcome);
        ASSERT_EQ(Diff(victimBefore, Snapshot(OpenFolder(Root(), "victim").Get())), "");
    }
}

TEST_F(FolderwipeTest, AFolderMovedOutDuringTheWalkEndsIt)
{
    // While the program works inside map/a/b, a second thread moves b out of map into "outside",
    // whose files carry the names of b's siblings in map/a. The way back up from b must not lead
    // into "outside": its files all stay.
    constexpr int kSiblings = 100;
    constexpr int kInner = 4000;
    MakeFolder(Root(), "outside");
    for (int i = 0; i < kSiblings; ++i) {
        WriteFile(Root(), "outside/s" + std::to_string(i), "outside");
    }
    const Tree outsideBefore = Snapshot(OpenFolder(Root(), "outside").Get());

    bool moved = false;
    for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
        RemoveTree(App(), "map");
        RemoveTree(Root(), "outside/b");
        MakeFolders(App(), "map/a/b");
        for (int i = 0; i < kSiblings; ++i) {
            WriteFile(App(), "map/a/s" + std::to_string(i), "map");
        }
        for (int i = 0; i < kInner; ++i) {
            WriteFile(App(), "map/a/b/f" + std::to_string(i), "map");
        }

        std::atomic<bool> stop{false};
        std::thread mover([&] {
            // Once any of the first files of b is gone, the walk is inside b.
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 10; ++i) {
                    struct stat st {};
                    const std::string name = "map/a/b/f" + std::to_string(i);
                    if (::fstatat(App(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        moved = ::renameat(App(), "map/a/b", Root(), "outside/b") == 0;
                        return;
                    }
                }
            }
        });
        const Outcome outcome = RunProgram();
        stop = true;
        mover.join();
        ExpectQuietExit(outcome);
    }
    ASSERT_TRUE(moved) << "the folder could not be moved while the walk was inside it";
    EXPECT_EQ(Diff(outsideBefore, Without(Snapshot(OpenFolder(Root(), "outside").Get()), "b")),
              "");
}

}  // namespace
