#!/usr/bin/env bash
# Run before libZaveClient.so is linked: every symbol of the platform layer that the client's
# objects use must be exported by libzplat.so (platform/zplat.map: ZPLAT_1 or ZPLAT_PRIVATE).
# When one is not, this names the line to add to ZPLAT_PRIVATE and fails, instead of leaving
# the linker to report an undefined reference.
#   check_imports.sh <zplat.map> <libzplat.so> <client objects...> -- <platform objects...>
set -euo pipefail
map=$1 lib=$2
shift 2
client=() platform=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do client+=("$1"); shift; done
[ $# -gt 0 ] && shift
platform=("$@")
[ ${#client[@]} -gt 0 ] && [ ${#platform[@]} -gt 0 ] || { echo "check_imports.sh: no objects given" >&2; exit 2; }

needed=$(comm -12 <(nm -u --format=posix "${client[@]}" 2>/dev/null | awk 'NF { print $1 }' | sort -u) \
                  <(nm -g --defined-only --format=posix "${platform[@]}" 2>/dev/null | awk 'NF && $2 != "U" { print $1 }' | sort -u))
exported=$(nm -D --defined-only --format=posix "$lib" | awk '$2 != "A" { print $1 }' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(echo "$needed" | grep -v '^$' || true) <(echo "$exported"))
[ -z "$missing" ] && exit 0

node=$(grep -n '^ZPLAT_PRIVATE' "$map" | cut -d: -f1)
{
  echo "platform/zplat.map: libZaveClient.so needs internals of the platform layer that libzplat.so does not export."
  echo "Add these lines to the node ZPLAT_PRIVATE (it begins at line ${node:-?} of platform/zplat.map):"
  while read -r symbol; do
    echo "    $symbol; /* $(echo "$symbol" | c++filt) */"
  done <<< "$missing"
} >&2
exit 1
