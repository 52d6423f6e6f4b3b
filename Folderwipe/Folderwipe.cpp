// Folderwipe: removes the folder "map" that lies beside this program's executable, with every
// file and folder in it, and exits. It takes no arguments, reads no settings, prints nothing and
// always ends with exit code 0; every failure is silent and leaves the entry where it is.
//
// The walk works on open directory handles, never on path texts: every entry is looked at and
// removed relative to the handle of the folder that holds it, a folder is entered only through
// openat(O_DIRECTORY | O_NOFOLLOW) and only if it is still the folder that was looked at, and the
// way back up goes through "..", checked against the folder the walk came down from. So a link,
// or a folder that is swapped for a link while the walk runs, never leads the walk outside "map".
//
// The walk is iterative and holds no more than four directory handles at any time, whatever the
// depth of the tree; what it keeps per level is the folder's identity and the names still to
// handle in it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fd_handle.h"

namespace {

// Identity of a file system object: the device and the inode number.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;

    static FileId Of(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }
    bool operator==(const FileId&) const = default;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder `name` inside the folder `parentFd` if it is the object `expected`: never a
// link (O_NOFOLLOW), never anything that took the name's place after it was looked at.
Handle OpenFolderAt(int parentFd, const char* name, const FileId& expected)
{
    Handle folder(::openat(parentFd, name, kFolderFlags));
    struct stat st {};
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0 || FileId::Of(st) != expected) {
        return Handle();
    }
    return folder;
}

// The names of a folder's entries, "." and ".." left out, hidden entries included. A read error
// ends the list with what was read so far.
std::vector<std::string> ListEntries(int folderFd)
{
    std::vector<std::string> names;
    // A handle of its own for the listing, so that closing the stream leaves `folderFd` open.
    int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return names;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return names;
    }
    try {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
    return names;
}

// The executable's full path as the kernel gives it. False when it cannot be read completely.
bool ReadExecutablePath(std::string& path)
{
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        std::string text(size, '\0');
        const ssize_t length = ::readlink("/proc/self/exe", text.data(), text.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            path = std::move(text);
            return true;
        }
        // The text filled the buffer and may have been cut: read again with a larger one.
    }
    return false;
}

// True when the open folder is the root of a mount: a mount point inside the tree, which on this
// system plays the part of a junction and leads to a tree that is not the tree's own.
bool IsMountRoot(int folderFd)
{
    struct statx stx {};
    if (::statx(folderFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0) {
        return false;
    }
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// A file that its owner may not write stays, as a read-only file does. The permission bit is
// checked here because unlink looks only at the folder's permissions, and root passes even those.
bool IsReadOnly(const struct stat& st)
{
    return !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

class FolderwipeApp {
public:
    // Runs the removal and returns false: there is no window and no message loop to run.
    bool InitInstance();

    // Removes the folder "map" beside the executable with everything in it. Always true.
    bool WipeMapFolder();

    // Removes everything inside the open folder `folder` (the handle is taken over and closed),
    // depth-first, each folder's content before the folder. The folder itself is left to the
    // caller, who holds the handle of the folder above it.
    void DeleteFolderTree(Handle folder);
};

bool FolderwipeApp::InitInstance()
{
    WipeMapFolder();
    return false;
}

bool FolderwipeApp::WipeMapFolder()
{
    std::string exePath;
    if (!ReadExecutablePath(exePath)) {
        return true;
    }
    const std::size_t slash = exePath.rfind('/');
    if (exePath.empty() || exePath.front() != '/' || slash == std::string::npos) {
        return true;
    }
    const std::string folderPath = exePath.substr(0, slash + 1);
    const std::string exeName = exePath.substr(slash + 1);

    Handle folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        return true;
    }
    // The text must name the running executable in that folder. It does not when the executable
    // was deleted or replaced (the kernel then appends " (deleted)"), or when it runs from a
    // memory file: then there is no folder beside it, and nothing is deleted.
    struct stat running {};
    struct stat named {};
    if (::stat("/proc/self/exe", &running) != 0 ||
        ::fstatat(folder.Get(), exeName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        FileId::Of(running) != FileId::Of(named)) {
        return true;
    }

    // O_NOFOLLOW and O_DIRECTORY: a "map" that is a link or not a folder is left alone.
    Handle map(::openat(folder.Get(), "map", kFolderFlags));
    if (!map.Valid()) {
        return true;
    }
    DeleteFolderTree(std::move(map));
    ::unlinkat(folder.Get(), "map", AT_REMOVEDIR);
    return true;
}

void FolderwipeApp::DeleteFolderTree(Handle folder)
{
    struct stat rootStat {};
    if (!folder.Valid() || ::fstat(folder.Get(), &rootStat) != 0) {
        return;
    }
    // Mount points inside the tree are not entered (they stay, with everything under them): like a
    // link, they lead to a tree that is not this folder's own. A folder on another device than the
    // tree's top is one; a bind mount from the same device is known by its mount-root attribute.
    const dev_t rootDevice = rootStat.st_dev;

    // One level per folder on the way down from the tree's top to the current folder.
    struct Level {
        std::string name;                  // its name in the level above (empty at the top)
        FileId id;                         // the folder itself
        std::vector<std::string> entries;  // its entries, as listed when it was entered
        std::size_t next = 0;              // the next entry to handle
    };
    std::vector<Level> levels;
    levels.push_back(Level{std::string(), FileId::Of(rootStat), ListEntries(folder.Get()), 0});
    Handle current = std::move(folder);

    for (;;) {
        Level& level = levels.back();
        if (level.next < level.entries.size()) {
            const std::string name = level.entries[level.next++];
            struct stat st {};
            if (::fstatat(current.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                // Files, links (removed as links, their targets untouched) and other entries.
                if (!IsReadOnly(st)) {
                    ::unlinkat(current.Get(), name.c_str(), 0);
                }
                continue;
            }
            if (st.st_dev != rootDevice) {
                continue;
            }
            Handle child = OpenFolderAt(current.Get(), name.c_str(), FileId::Of(st));
            if (!child.Valid() || IsMountRoot(child.Get())) {
                continue;
            }
            std::vector<std::string> entries = ListEntries(child.Get());
            levels.push_back(Level{name, FileId::Of(st), std::move(entries), 0});
            current = std::move(child);
            continue;
        }

        // All entries of the current folder are handled.
        if (levels.size() == 1) {
            return;
        }
        // Back up through "..", which must still be the folder the walk came down from: if the
        // current folder was moved elsewhere meanwhile, the walk stops and touches nothing more.
        const FileId parentId = levels[levels.size() - 2].id;
        Handle parent = OpenFolderAt(current.Get(), "..", parentId);
        current.Reset();
        if (!parent.Valid()) {
            return;
        }
        const std::string name = std::move(level.name);
        levels.pop_back();
        current = std::move(parent);
        ::unlinkat(current.Get(), name.c_str(), AT_REMOVEDIR);
    }
}

namespace {
FolderwipeApp theApp;
}  // namespace

int main()
{
    try {
        theApp.InitInstance();
    } catch (...) {
        // Out of memory: stop silently, like every other failure.
    }
    return 0;
}
