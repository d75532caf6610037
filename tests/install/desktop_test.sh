#!/usr/bin/env bash
# The installed .desktop file is valid, starts the installed launcher and names
# an installed icon.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
prefix="$work/pre fix"
cmake --install "$1" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
desktop=$prefix/share/applications/zorvan.desktop
desktop-file-validate "$desktop" || fail "invalid $desktop"
grep -qxF "Exec=\"$prefix/bin/zorvan\"" "$desktop" || fail "Exec is not the launcher"
[ -x "$prefix/bin/zorvan" ] || fail "no launcher"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for file in "scalable/apps/$icon.svg" "48x48/apps/$icon.png"; do
  [ -s "$prefix/share/icons/hicolor/$file" ] || fail "no icon $file"
done
echo "desktop file: valid"
