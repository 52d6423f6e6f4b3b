#!/usr/bin/env bash
# The exported dynamic symbols of both libraries:
#  - libZaveClient.so exports exactly the functions and objects that the public headers declare
#    with ZAVE_API, each under the version ZAVECLIENT_1, and nothing else;
#  - libzplat.so exports, under ZPLAT_1, exactly what the platform layer's public headers
#    declare with ZPLAT_API (functions, and classes with their vtable and typeinfo), and under
#    ZPLAT_PRIVATE exactly the other symbols of the layer that libZaveClient.so imports; nothing
#    else, nothing of std:: and no GNU-unique symbol.
# Every difference is reported with the line of platform/zplat.map (or client/exports.map) to
# change.
#   check_exports.sh <libZaveClient.so> <include dir> <libzplat.so> <zplat.map>
#                    <libzplat_internal.a> <public zplat headers...>
set -euo pipefail
client=$1 include_dir=$2 zplat=$3 map=$4 archive=$5
shift 5
public_headers=("$@")
status=0
fail() { echo "$*"; status=1; }
demangle() { c++filt; }
mapname=platform/zplat.map

# ---- libZaveClient.so ----------------------------------------------------------------------
expected=$(grep -rhoE 'ZAVE_API[^;(]*\b(QN_ZAVE_[A-Za-z0-9_]+|g_listDomain)\b' "$include_dir" \
  | grep -oE '(QN_ZAVE_[A-Za-z0-9_]+|g_listDomain)' | sort -u)
client_versioned=$(nm -D --defined-only --with-symbol-versions "$client" | awk 'NF >= 3 && $2 != "A" { print $3 }' | sort -u)
actual=$(echo "$client_versioned" | sed 's/@.*//' | sort -u)
if [ "$expected" != "$actual" ]; then
  fail "libZaveClient.so: exported symbols differ from the declared interface (< declared, > exported):"
  diff <(echo "$expected") <(echo "$actual") || true
fi
unversioned=$(echo "$client_versioned" | grep -v '@@ZAVECLIENT_1$' || true)
[ -z "$unversioned" ] || fail "libZaveClient.so: exported without the version ZAVECLIENT_1 (client/exports.map): $unversioned"
echo "libZaveClient.so: $(echo "$actual" | wc -l) exported symbols match the interface, all under ZAVECLIENT_1"

# ---- libzplat.so ----------------------------------------------------------------------------
# What the public headers declare with ZPLAT_API: C functions (zplat_...), and the functions and
# classes of namespace zplat (the only namespace of those headers).
declared=$(cat "${public_headers[@]}" | grep -v '^[[:space:]]*#' | grep 'ZPLAT_API' | \
  sed -nE 's/.*class[[:space:]]+ZPLAT_API[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/class zplat::\1/p;
            s/.*ZPLAT_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(.*/\1/p' | \
  sed -E '/^class /!{/^zplat_/!s/^/zplat::/}' | sort -u)
classes=$(echo "$declared" | sed -n 's/^class //p')
declared_names=$(echo "$declared" | sed 's/^class //' | sort -u)

# The owner of a symbol: the declaration it belongs to (a function, or the class of a member,
# vtable or typeinfo).
owner() {
  local name
  name=$(echo "$1" | sed -E 's/^(vtable|typeinfo name|typeinfo|VTT|guard variable) for //; s/\(.*//; s/\[abi:[^]]*\]//g')
  local c
  for c in $classes; do
    case "$name" in "$c" | "$c"::*) echo "$c"; return ;; esac
  done
  echo "$name"
}

# The symbols that the layer's objects offer for export: defined, global or weak, default
# visibility (what the version script chooses from).
offered=$(readelf -sW "$archive" | awk '$5 ~ /GLOBAL|WEAK|UNIQUE/ && $6 == "DEFAULT" && $7 != "UND" { print $8 }' | sort -u)
expected_public=""
while read -r symbol; do
  [ -n "$symbol" ] || continue
  o=$(owner "$(echo "$symbol" | demangle)")
  if echo "$declared_names" | grep -qxF "$o"; then expected_public+="$symbol"$'\n'; fi
done <<< "$offered"
expected_public=$(echo -n "$expected_public" | sort -u)
for d in $declared_names; do
  found=0
  while read -r symbol; do
    [ -n "$symbol" ] || continue
    [ "$(owner "$(echo "$symbol" | demangle)")" = "$d" ] && { found=1; break; }
  done <<< "$expected_public"
  [ $found -eq 1 ] || fail "libzplat.so: $d is declared with ZPLAT_API in a public header, but the platform layer defines nothing of it"
done

zplat_versioned=$(nm -D --defined-only --with-symbol-versions "$zplat" | awk 'NF >= 3 && $2 != "A" { print $3 }' | sort -u)
actual_public=$(echo "$zplat_versioned" | sed -n 's/@@ZPLAT_1$//p' | sort -u)
actual_private=$(echo "$zplat_versioned" | sed -n 's/@@ZPLAT_PRIVATE$//p' | sort -u)
other=$(echo "$zplat_versioned" | grep -vE '@@ZPLAT_(1|PRIVATE)$' | grep -v '^$' || true)
[ -z "$other" ] || fail "libzplat.so: exported under no version node of $mapname: $(echo "$other" | demangle)"

# What libZaveClient.so imports of the layer: its undefined symbols that the layer defines.
imports=$(comm -12 <(nm -D --undefined-only "$client" | awk '{ print $2 }' | sed 's/@.*//' | sort -u) \
                   <( (echo "$offered"; echo "$zplat_versioned" | sed 's/@.*//') | sort -u))
expected_private=$(comm -23 <(echo "$imports") <(echo "$expected_public") | grep -v '^$' || true)

line_of() { grep -nE "^[[:space:]]*$1;" "$map" | head -1 | cut -d: -f1; }
node_line() { grep -nE "^$1[[:space:]]*\{" "$map" | head -1 | cut -d: -f1; }
entry() { echo "    $1; /* $(echo "$1" | demangle) */"; }

while read -r symbol; do
  [ -n "$symbol" ] || continue
  if ! echo "$expected_public" | grep -qxF "$symbol"; then
    fail "$mapname:$(line_of "$symbol"): $(echo "$symbol" | demangle) is exported under ZPLAT_1, but no public header (${public_headers[*]##*/}) declares it with ZPLAT_API: move the line to ZPLAT_PRIVATE if libZaveClient.so imports it, else delete it"
  fi
done <<< "$actual_public"
while read -r symbol; do
  [ -n "$symbol" ] || continue
  if ! echo "$actual_public" | grep -qxF "$symbol"; then
    fail "$mapname: $(echo "$symbol" | demangle) is declared in a public header but not exported under ZPLAT_1: add to the node ZPLAT_1 (line $(node_line ZPLAT_1)) the line"$'\n'"$(entry "$symbol")"
  fi
done <<< "$expected_public"
while read -r symbol; do
  [ -n "$symbol" ] || continue
  if echo "$expected_public" | grep -qxF "$symbol"; then
    fail "$mapname:$(line_of "$symbol"): $(echo "$symbol" | demangle) belongs to the public interface: move the line to ZPLAT_1"
  elif ! echo "$expected_private" | grep -qxF "$symbol"; then
    fail "$mapname:$(line_of "$symbol"): $(echo "$symbol" | demangle) is exported under ZPLAT_PRIVATE, but libZaveClient.so does not import it: delete this line"
  fi
done <<< "$actual_private"
while read -r symbol; do
  [ -n "$symbol" ] || continue
  if ! echo "$actual_private" | grep -qxF "$symbol"; then
    fail "$mapname: libZaveClient.so imports $(echo "$symbol" | demangle), which libzplat.so does not export under ZPLAT_PRIVATE: add to the node ZPLAT_PRIVATE (line $(node_line ZPLAT_PRIVATE)) the line"$'\n'"$(entry "$symbol")"
  fi
done <<< "$expected_private"

# libZaveClient.so binds each import to the version node it is listed under.
bound=$(nm -D --undefined-only --with-symbol-versions "$client" | awk '{ print $2 }' | grep -E '@ZPLAT_' | sort -u || true)
while read -r symbol; do
  [ -n "$symbol" ] || continue
  node=ZPLAT_PRIVATE
  echo "$expected_public" | grep -qxF "$symbol" && node=ZPLAT_1
  echo "$bound" | grep -qxF "$symbol@$node" || fail "libZaveClient.so: the import $(echo "$symbol" | demangle) is not bound to $node"
done <<< "$imports"

# Nothing of the runtime leaves either library.
for lib in "$client" "$zplat"; do
  leaked=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | demangle | grep -E '(^| for )std::|^__gnu_cxx::' || true)
  [ -z "$leaked" ] || fail "$(basename "$lib"): exports symbols of the C++ runtime: $leaked"
  unique=$(nm -D --defined-only "$lib" | awk '$2 == "u" { print $3 }' | demangle)
  [ -z "$unique" ] || fail "$(basename "$lib"): exports GNU-unique symbols: $unique"
done

if [ $status -eq 0 ]; then
  echo "libzplat.so: $(echo "$actual_public" | grep -c .) symbols under ZPLAT_1 match the public headers;" \
       "$(echo "$actual_private" | grep -c .) under ZPLAT_PRIVATE match the imports of libZaveClient.so"
fi
exit $status
