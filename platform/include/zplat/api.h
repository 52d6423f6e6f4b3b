/* Export macro of the platform layer. The layer is a shared library of its own that the
   client library and the console both link, so its interface keeps default visibility; the
   library's version script decides which of it leaves the library (the public interface under
   the version ZPLAT_1).
   This header compiles as C (C11) and as C++. */
#ifndef ZPLAT_API_H
#define ZPLAT_API_H

#define ZPLAT_API __attribute__((visibility("default")))

#endif /* ZPLAT_API_H */
