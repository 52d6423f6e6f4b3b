#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a console and a packager meet there:
#  - the installed tree: libraries, public headers (the configured zave/version.h among them),
#    Folderwipe alone in libexec/zaveclient, the package files, nothing else;
#  - both libraries' exported symbols, against the installed headers;
#  - the README's console in C++ and its C twin, each built against the installed tree only
#    (CMake package and pkg-config) and run against the scripted server, and the README's
#    C++ console built against unversioned libraries of the same SONAMEs, run against these;
#  - the error constants as a C++17 console and a C11 console use them, against the results of
#    the installed library, and the version macros against the package's version;
#  - Folderwipe run from a copy beside a console's map folder;
#  - the lean configure of a packager (-DBUILD_TESTING=OFF -DZAVE_BENCH=OFF), which looks for
#    neither GoogleTest nor Google Benchmark and installs the same tree.
#   install_and_consume.sh <build dir> <source dir> <serve_console> <libzplat_internal.a>
set -euo pipefail
build=$1 source=$2 serve=$3 archive=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }
strict=(-Wall -Wextra -Wpedantic -Werror)

cmake --install "$build" --prefix "$prefix" >/dev/null

# ---- The installed tree -----------------------------------------------------------------------
installed_tree() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
}
expected_headers=$( (cd "$source/include" && find . -name '*.h' | sed 's|^\./||';
                     printf '%s\n' zave/version.h zplat/api.h zplat/com.h zplat/system.h) | sort)
installed_headers=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
[ "$installed_headers" = "$expected_headers" ] || fail "installed headers differ: $(diff <(echo "$expected_headers") <(echo "$installed_headers") || true)"
others=$(installed_tree "$prefix" | grep -v '^include/' \
         | grep -Ev '^libexec/zaveclient/Folderwipe$|^lib/lib(ZaveClient|zplat)\.so(\.1(\.[0-9]+\.[0-9]+)?)?$|^lib/cmake/ZaveClient/ZaveClient[A-Za-z-]*\.cmake$|^lib/pkgconfig/zaveclient\.pc$' || true)
[ -z "$others" ] || fail "unexpected installed files: $others"
[ -x "$prefix/libexec/zaveclient/Folderwipe" ] || fail "Folderwipe is not installed in libexec/zaveclient"
[ ! -e "$prefix/bin" ] || fail "something is installed in bin/: $(ls "$prefix/bin")"
[ "$(ls -A "$prefix/libexec/zaveclient")" = "Folderwipe" ] || fail "libexec/zaveclient holds more than Folderwipe"
for lib in ZaveClient zplat; do
  readelf -d "$prefix/lib/lib$lib.so" | grep -q "Library soname: \[lib$lib.so.1\]" || fail "lib$lib.so has no versioned SONAME"
done
readelf -d "$prefix/lib/libZaveClient.so" | grep -q 'Shared library: \[libzplat.so.1\]' || fail "libZaveClient does not need libzplat.so.1"

# ---- Both libraries' exported symbols, against the installed headers --------------------------
bash "$source/tests/exports/check_exports.sh" "$prefix/lib/libZaveClient.so.1" "$prefix/include" \
  "$prefix/lib/libzplat.so.1" "$source/platform/zplat.map" "$archive" \
  "$prefix/include/zplat/api.h" "$prefix/include/zplat/com.h" "$prefix/include/zplat/system.h" \
  || fail "the installed libraries' exported symbols"

# ---- The README's consoles --------------------------------------------------------------------
mkdir -p "$work/src" "$work/csrc"
readme_block() {  # the first block of that language in README.md
  awk -v lang="$1" '$0 == "```" lang { if (!done) { on = 1; next } } on && /^```$/ { on = 0; done = 1 } on' "$source/README.md"
}
readme_block cpp > "$work/src/console.cpp"
readme_block c > "$work/csrc/console.c"
grep -q 'QN_ZAVE_Login' "$work/src/console.cpp" || fail "no C++ example found in README.md"
grep -q 'zplat_CoInitialize' "$work/csrc/console.c" || fail "no C example found in README.md"
cp "$source/tests/install/consoles/cmake/CMakeLists.txt" "$work/src/"
cp "$source/tests/install/consoles/cmake-c/CMakeLists.txt" "$work/csrc/"

# Nothing of the build's own environment may leak into the consoles' builds.
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH CFLAGS CXXFLAGS LDFLAGS

for kind in src csrc; do
  cmake -S "$work/$kind" -B "$work/with-cmake-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null \
    || fail "find_package console ($kind): configure failed"
  cmake --build "$work/with-cmake-$kind" >/dev/null || fail "find_package console ($kind): build failed"
done

pc() { PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"; }
libdir=$(pc --variable=libdir zaveclient)
# shellcheck disable=SC2046
c++ -std=c++17 "${strict[@]}" "$work/src/console.cpp" $(pc --cflags --libs zaveclient) \
  -Wl,-rpath,"$libdir" -o "$work/with-pkg-config" || fail "pkg-config console: build failed"
# shellcheck disable=SC2046
cc -std=c11 "${strict[@]}" "$work/csrc/console.c" $(pc --cflags --libs zaveclient) \
  -Wl,-rpath,"$libdir" -o "$work/with-pkg-config-c" || fail "pkg-config C console: build failed"

# Without the run path, a console at this prefix (outside the loader's search path) does not
# start; with LD_LIBRARY_PATH it does, as the README says.
# shellcheck disable=SC2046
c++ -std=c++17 "$work/src/console.cpp" $(pc --cflags --libs zaveclient) -o "$work/without-rpath" \
  || fail "pkg-config console without a run path: build failed"
if "$work/without-rpath" 127.0.0.1 1 2>"$work/without-rpath.err"; then fail "the console without a run path ran"; fi
grep -q 'error while loading shared libraries: libZaveClient.so.1' "$work/without-rpath.err" \
  || fail "the console without a run path did not fail to load: $(cat "$work/without-rpath.err")"

# A console built against the libraries before they were versioned (unversioned symbols, the
# same SONAMEs) still starts and runs against these.
mkdir -p "$work/old"
stubs=$source/tests/install/consoles/unversioned_stubs.cpp
c++ -std=c++17 -shared -fPIC -DSTUB_ZPLAT "$stubs" -Wl,-soname,libzplat.so.1 -o "$work/old/libzplat.so" \
  && c++ -std=c++17 -shared -fPIC -DSTUB_ZAVECLIENT "$stubs" -Wl,-soname,libZaveClient.so.1 -o "$work/old/libZaveClient.so" \
  || fail "the unversioned libraries: build failed"
c++ -std=c++17 "$work/src/console.cpp" -I"$prefix/include" -L"$work/old" -lZaveClient -lzplat \
  -Wl,-rpath,"$libdir" -o "$work/unversioned-console" || fail "the console against unversioned libraries: build failed"
if nm -D --undefined-only "$work/unversioned-console" | grep -E 'QN_ZAVE_|zplat' | grep -q '@'; then
  fail "the console built against the unversioned libraries carries symbol versions"
fi

"$serve" "$work/with-cmake-src/console" "$work/with-pkg-config" "$work/with-cmake-csrc/console" \
  "$work/with-pkg-config-c" "$work/unversioned-console"
LD_LIBRARY_PATH="$libdir" "$serve" "$work/without-rpath"

# ---- The error constants and the version, as consoles use them --------------------------------
consoles=$source/tests/install/consoles
# shellcheck disable=SC2046
c++ -std=c++17 "${strict[@]}" "$consoles/constants.cpp" $(pc --cflags --libs zaveclient) -Wl,-rpath,"$libdir" \
  -DEXPECTED_VERSION="\"$(pc --modversion zaveclient)\"" -o "$work/constants-cpp" || fail "constants.cpp: build failed"
# shellcheck disable=SC2046
cc -std=c11 "${strict[@]}" "$consoles/constants.c" $(pc --cflags --libs zaveclient) -Wl,-rpath,"$libdir" \
  -DEXPECTED_VERSION="\"$(pc --modversion zaveclient)\"" -o "$work/constants-c" || fail "constants.c: build failed"
"$work/constants-cpp" || fail "constants.cpp: the constants do not match the library's results"
"$work/constants-c" || fail "constants.c: the constants do not match the library's results"
# Every installed header compiles on its own, as C11 and as C++17.
for header in $installed_headers; do
  printf '#include "%s"\nint zave_header_unit;\n' "$header" | cc -std=c11 "${strict[@]}" -x c -fsyntax-only -I"$prefix/include" - \
    || fail "$header does not compile on its own as C11"
  printf '#include "%s"\nint zave_header_unit;\n' "$header" | c++ -std=c++17 "${strict[@]}" -x c++ -fsyntax-only -I"$prefix/include" - \
    || fail "$header does not compile on its own as C++17"
done

# ---- Folderwipe, copied beside a console --------------------------------------------------------
mkdir -p "$work/console-dir/map/sub" "$work/console-dir/keep"
touch "$work/console-dir/map/a.bmp" "$work/console-dir/map/sub/b.bmp" "$work/console-dir/keep/c"
cp "$prefix/libexec/zaveclient/Folderwipe" "$work/console-dir/"
printed=$(cd / && "$work/console-dir/Folderwipe" 2>&1) || fail "Folderwipe failed"
[ -z "$printed" ] || fail "Folderwipe printed: $printed"
[ ! -e "$work/console-dir/map" ] || fail "Folderwipe left the map folder beside it"
[ -e "$work/console-dir/keep/c" ] || fail "Folderwipe removed more than the map folder"

# ---- The lean configure of a packager -------------------------------------------------------
# GoogleTest and Google Benchmark are installed here, so "not looked for" is shown by a
# dependency provider that stops the configure at any look-up of them.
lean=$work/lean
cmake -S "$source" -B "$lean" -G Ninja -DBUILD_TESTING=OFF -DZAVE_BENCH=OFF \
  -DCMAKE_PROJECT_TOP_LEVEL_INCLUDES="$consoles/refuse_test_libraries.cmake" >"$work/lean.log" 2>&1 \
  || fail "the lean configure (-DBUILD_TESTING=OFF -DZAVE_BENCH=OFF) failed: $(grep -A3 'Error' "$work/lean.log")"
if grep -Eiq '^(GTest|GTEST|benchmark)[A-Za-z_]*:' "$lean/CMakeCache.txt"; then
  fail "the lean configure looked for a test library: $(grep -Ei '^(GTest|GTEST|benchmark)' "$lean/CMakeCache.txt")"
fi
cmake --build "$lean" -j "${ZAVE_INSTALL_TEST_JOBS:-4}" >/dev/null || fail "the lean build failed"
cmake --install "$lean" --prefix "$work/lean-prefix" >/dev/null || fail "the lean install failed"
[ "$(installed_tree "$work/lean-prefix")" = "$(installed_tree "$prefix")" ] \
  || fail "the lean build installs another tree: $(diff <(installed_tree "$prefix") <(installed_tree "$work/lean-prefix") || true)"
echo "install test: installed tree, exports, consoles (C++, C, unversioned), constants, Folderwipe and the lean build checked"
