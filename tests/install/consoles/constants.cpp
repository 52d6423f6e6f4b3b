// The error constants as a C++17 console uses them (-Wall -Wextra -Wpedantic -Werror): int32_t
// values that an export's result is compared with and switched on, without casts, and that
// equal what the installed library returns. Also the version macros against the package's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZaveClient.h"

#include "error_outcome.inc"

int main() {
    int failed = 0;
    // Without a session these report their failure codes: ErrServerCode for the alarm-case
    // delete, ErrException for the item list.
    const int32_t deleted = QN_ZAVE_DeleteNVSAlarmCaseInfo(nullptr, "s", "d");
    std::vector<std::string> items;
    const int32_t listed = QN_ZAVE_QueryInfoItemList(nullptr, &items, 0);
    if (deleted != ErrServerCode || std::strcmp(ZaveErrorOutcome(deleted), "server code") != 0) failed = 1;
    if (listed != ErrException || std::strcmp(ZaveErrorOutcome(listed), "exception") != 0) failed = 1;
    const uint32_t patterns[] = {static_cast<uint32_t>(ErrBadSelector), static_cast<uint32_t>(ErrServerCode333)};
    if (patterns[0] != 0x80000001u || patterns[1] != 0x8000000Au) failed = 1;
    const std::string version = std::to_string(ZAVE_VERSION_MAJOR) + "." + std::to_string(ZAVE_VERSION_MINOR) + "." +
                                std::to_string(ZAVE_VERSION_PATCH);
    if (version != EXPECTED_VERSION || version != ZAVE_VERSION_STRING) {
        std::fprintf(stderr, "version %s, the package's %s\n", version.c_str(), EXPECTED_VERSION);
        failed = 1;
    }
    if (failed) std::fprintf(stderr, "constants.cpp: %s / %s\n", ZaveErrorOutcome(deleted), ZaveErrorOutcome(listed));
    return failed;
}
