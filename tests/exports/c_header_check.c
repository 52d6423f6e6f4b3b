/* The public interface must stay usable from C: this file only has to compile. */
#include "ZaveClient.h"

int32_t zave_c_header_check(ZaveHandle handle) { return QN_ZAVE_KeepAlive(handle); }
