#!/usr/bin/env bash
# Installs a build into a temporary prefix, checks what the installed tree holds, builds the
# README's console against it twice (CMake package, pkg-config) outside the source tree, and
# runs both consoles against the scripted server.
#   install_and_consume.sh <build dir> <source dir> <serve_console>
set -euo pipefail
build=$1 source=$2 serve=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The tree holds the libraries, the public headers, Folderwipe and the two package files:
# no test, benchmark or internal header.
expected_headers=$( (cd "$source/include" && find . -name '*.h' | sed 's|^\./||';
                     printf '%s\n' zplat/api.h zplat/com.h zplat/system.h) | sort)
installed_headers=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
[ "$installed_headers" = "$expected_headers" ] || fail "installed headers differ: $(diff <(echo "$expected_headers") <(echo "$installed_headers") || true)"
others=$(cd "$prefix" && find . \( -type f -o -type l \) ! -path './include/*' | sed 's|^\./||' | sort \
         | grep -Ev '^bin/Folderwipe$|^lib/lib(ZaveClient|zplat)\.so(\.1(\.[0-9]+\.[0-9]+)?)?$|^lib/cmake/ZaveClient/ZaveClient[A-Za-z-]*\.cmake$|^lib/pkgconfig/zaveclient\.pc$' || true)
[ -z "$others" ] || fail "unexpected installed files: $others"
for lib in ZaveClient zplat; do
  readelf -d "$prefix/lib/lib$lib.so" | grep -q "Library soname: \[lib$lib.so.1\]" || fail "lib$lib.so has no versioned SONAME"
done
readelf -d "$prefix/lib/libZaveClient.so" | grep -q 'Shared library: \[libzplat.so.1\]' || fail "libZaveClient does not need libzplat.so.1"

# The README's example is the console.
mkdir -p "$work/src"
awk '/^```cpp$/ { if (!done) { on = 1; next } } on && /^```$/ { on = 0; done = 1 } on' "$source/README.md" > "$work/src/console.cpp"
grep -q 'QN_ZAVE_Login' "$work/src/console.cpp" || fail "no example found in README.md"
cp "$source/tests/install/consoles/cmake/CMakeLists.txt" "$work/src/"

# Nothing of the build's own environment may leak into the consoles' builds.
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH CXXFLAGS LDFLAGS

cmake -S "$work/src" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null \
  || fail "find_package console: configure failed"
cmake --build "$work/with-cmake" >/dev/null || fail "find_package console: build failed"

pc() { PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"; }
libdir=$(pc --variable=libdir zaveclient)
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$work/src/console.cpp" $(pc --cflags --libs zaveclient) \
  -Wl,-rpath,"$libdir" -o "$work/with-pkg-config" || fail "pkg-config console: build failed"

"$serve" "$work/with-cmake/console" "$work/with-pkg-config"
