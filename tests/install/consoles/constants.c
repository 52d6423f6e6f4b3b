/* The error constants as a C11 console uses them (-Wall -Wextra -Wpedantic -Werror): int32_t
   values that an export's result is compared with and switched on, without casts, and that
   equal what the installed library returns. Also the version macros against the package's. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "ZaveClient.h"

#include "error_outcome.inc"

int main(void) {
    int failed = 0;
    /* Without a session these report ErrServerCode. */
    const int32_t deleted = QN_ZAVE_DeleteAlarmDoorRelation(NULL, "door", 0);
    const int32_t queried = QN_ZAVE_QueryNVSAlarmCaseInfo(NULL, "s", "d", NULL);
    char version[32];
    if (deleted != ErrServerCode || queried != ErrServerCode || strcmp(ZaveErrorOutcome(deleted), "server code") != 0) failed = 1;
    if ((uint32_t)ErrNoReply != 0x80000003u) failed = 1;
    snprintf(version, sizeof version, "%d.%d.%d", ZAVE_VERSION_MAJOR, ZAVE_VERSION_MINOR, ZAVE_VERSION_PATCH);
    if (strcmp(version, EXPECTED_VERSION) != 0 || strcmp(version, ZAVE_VERSION_STRING) != 0) {
        fprintf(stderr, "version %s, the package's %s\n", version, EXPECTED_VERSION);
        failed = 1;
    }
    if (failed) fprintf(stderr, "constants.c: %s / %s\n", ZaveErrorOutcome(deleted), ZaveErrorOutcome(queried));
    return failed;
}
