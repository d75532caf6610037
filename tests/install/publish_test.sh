#!/usr/bin/env bash
# The publisher's tool is installed to bin/ and runs from there on its own.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
tool=$work/prefix/bin/zorvan-publish
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$tool" ] || fail "no $tool"
"$tool" --help | grep -q 'zorvan-publish keygen KEY' || fail "--help"
line=$(cd "$work" && "$tool" keygen key.pem)
[ "$(cd "$work" && "$tool" pubkey key.pem)" = "$line" ] || fail "pubkey does not repeat the keygen line"
mkdir "$work/source" && echo hello >"$work/source/a.txt"
"$tool" build "$work/source" "$work/out" --sign "$work/key.pem" --gzip >/dev/null || fail "build"
[ -s "$work/out/index.xml" ] && [ -s "$work/out/index.xml.sig" ] || fail "no signed index"
