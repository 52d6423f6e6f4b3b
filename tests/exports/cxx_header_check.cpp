// The public interface as a C++17 console uses it (-Wall -Wextra -Wpedantic -Werror): this file
// only has to compile. The error constants are int32_t values: a switch on an export's result
// takes them as case labels, and comparisons need no casts.
#include <cstdint>

#include "ZaveClient.h"
#include "zplat/com.h"
#include "zplat/system.h"

static_assert(ZAVE_VERSION_MAJOR >= 1, "ZaveClient.h offers the version macros");
static_assert(static_cast<uint32_t>(ErrNoReply) == 0x80000003u, "the bit patterns stay");

#include "../install/consoles/error_outcome.inc"

const char* ZaveCxxHeaderCheckOutcome(int32_t result) { return ZaveErrorOutcome(result); }

int32_t ZaveCxxHeaderCheck(ZaveHandle handle) {
    if (zplat::Failed(zplat::CoInitialize(nullptr))) return -1;
    const int32_t deleted = QN_ZAVE_DeleteAlarmDoorRelation(handle, "door", 0);
    zplat::CoUninitialize();
    if (deleted == ErrServerCode || deleted == ErrXmlCreate) return deleted;
    return deleted == 0 ? 1 : 0;
}
