// Export macro of the platform layer. The layer is a shared library of its own that the
// client library and the console both link, so its interface keeps default visibility.
#pragma once

#define ZPLAT_API __attribute__((visibility("default")))
