#!/usr/bin/env bash
# The library's exported dynamic symbols must be exactly the functions and objects that the
# public headers declare with ZAVE_API, and nothing else.
set -euo pipefail
lib=$1
include_dir=$2
expected=$(grep -rhoE 'ZAVE_API[^;(]*\b(QN_ZAVE_[A-Za-z0-9_]+|g_listDomain)\b' "$include_dir" \
  | grep -oE '(QN_ZAVE_[A-Za-z0-9_]+|g_listDomain)' | sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^$' | sort -u)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from the declared interface:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exported symbols match the interface"
