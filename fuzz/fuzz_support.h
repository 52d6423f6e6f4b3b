// What the fuzz targets share: a failed check is a finding (abort), and the debug output is
// dropped (the default sink would send every traced request to the system log).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "zplat/system.h"

namespace zfuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s fuzz: %s\n", target, what);
    std::abort();
}

inline void QuietDebugOutput() {
    zplat::SetDebugSink([](const char*, void*) {}, nullptr);
}

}  // namespace zfuzz
