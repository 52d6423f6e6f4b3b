#!/usr/bin/env bash
# No program or library of a build holds two copies of the platform layer. The layer keeps
# per-thread and process-wide state (COM apartments, the socket start-up count, the debug
# sink): a program that linked the static zplat_internal and also loaded libzplat.so (itself
# or through libZaveClient.so) would have two of each. So every ELF file of the build either
# needs libzplat.so.1 / libZaveClient.so.1 or defines the layer's functions itself, never both.
#   check_single_platform.sh <build dir>
set -euo pipefail
build=$1
archive=$(find "$build" -name 'libzplat_internal.a' -print -quit)
[ -n "$archive" ] || { echo "no libzplat_internal.a in $build"; exit 1; }
# The layer's own functions and objects: strong global definitions of its objects.
own=$(readelf -sW "$archive" | awk '$5 == "GLOBAL" && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") { print $8 }' | sort -u)
[ -n "$own" ] || { echo "no symbols found in $archive"; exit 1; }

status=0 checked=0 static_users=0 shared_users=0
while IFS= read -r -d '' file; do
  head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
  case "$(basename "$file")" in libzplat.so*) continue ;; esac
  checked=$((checked + 1))
  needs=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  shared=0
  echo "$needs" | grep -qxE 'libzplat\.so\.[0-9]+|libZaveClient\.so\.[0-9]+' && shared=1
  defined=$(readelf -sW "$file" 2>/dev/null | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "LOCAL") { print $8 }' | sort -u)
  copies=$(comm -12 <(echo "$own") <(echo "$defined") | head -3)
  [ -n "$copies" ] && static_users=$((static_users + 1))
  [ $shared -eq 1 ] && shared_users=$((shared_users + 1))
  if [ $shared -eq 1 ] && [ -n "$copies" ]; then
    echo "${file#"$build"/}: holds the platform layer twice: it needs $(echo "$needs" | grep -E 'zplat|ZaveClient' | tr '\n' ' ')and defines its functions itself ($(echo "$copies" | c++filt | tr '\n' ',' | sed 's/,$//'), ...)"
    status=1
  fi
done < <(find "$build" \( -name CMakeFiles -o -name '_deps' \) -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)

[ $static_users -gt 0 ] && [ $shared_users -gt 0 ] || { echo "expected both kinds of program in $build ($static_users static, $shared_users shared)"; status=1; }
[ $status -eq 0 ] && echo "$checked ELF files: $static_users hold the static platform layer, $shared_users load libzplat.so, none both"
exit $status
