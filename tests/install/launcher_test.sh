#!/usr/bin/env bash
# Installs into a temporary prefix and starts the launcher as several users:
# each must get a folder of its own, linked to the installation, holding its
# own user file, and nothing may be written into the installation.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
prefix=$work/prefix
cmake --install "$1" --prefix "$prefix" >/dev/null
cd -- "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# run_launcher <user file> <env assignments...>: the loader may keep a window
# open, so it is ended once the user file is there; ending by itself it must
# succeed.
run_launcher() {
  local user_file=$1; shift
  env -u XDG_DATA_HOME "$@" "$prefix/bin/zorvan" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 200); do
    [ -s "$user_file" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill "$pid" 2>/dev/null; then
    wait "$pid" || true
  else
    wait "$pid" || fail "the loader failed for $user_file"
  fi
  [ -f "$user_file" ] && [ ! -L "$user_file" ] || fail "no user file $user_file"
}

check_links() {
  local folder=$1 name
  [ "$(readlink "$folder/zorvan")" = "$prefix/lib/zorvan/zorvan" ] || fail "$folder/zorvan"
  for name in resource main_loader_settings.xml client_loader_settings.xml; do
    [ "$(readlink "$folder/$name")" = "$prefix/share/zorvan/$name" ] || fail "$folder/$name"
  done
}

# user | extra environment | the folder it must get
cases=(
  "a|HOME=$work/a|$work/a/.local/share/zorvan/loader"
  "b|HOME=$work/b|$work/b/.local/share/zorvan/loader"
  "c|HOME=$work/c XDG_DATA_HOME=$work/c-data|$work/c-data/zorvan/loader"
  "d|HOME=$work/d XDG_DATA_HOME=relative|$work/d/.local/share/zorvan/loader"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r user environment folder <<<"$entry"
  mkdir -p -- "$work/$user"
  read -r -a assignments <<<"$environment"
  run_launcher "$folder/user_loader_settings.xml" "${assignments[@]}"
  check_links "$folder"
done
[ ! -e "$work/c/.local" ] || fail "XDG_DATA_HOME was not used"
[ ! -e "$work/relative" ] || fail "a relative XDG_DATA_HOME was used"

# A second start renews the links and leaves a file the user put in place of one.
folder=$work/a/.local/share/zorvan/loader
rm -- "$folder/main_loader_settings.xml"
cp -- "$prefix/share/zorvan/main_loader_settings.xml" "$folder/"
ln -sfn -- /nonexistent "$folder/resource"
rm -- "$folder/user_loader_settings.xml"  # its new copy tells that the loader ran
run_launcher "$folder/user_loader_settings.xml" HOME="$work/a"
[ -f "$folder/main_loader_settings.xml" ] && [ ! -L "$folder/main_loader_settings.xml" ] \
  || fail "the user's own file was replaced"
[ "$(readlink "$folder/resource")" = "$prefix/share/zorvan/resource" ] || fail "link not renewed"

[ -z "$(find "$prefix" -name user_loader_settings.xml)" ] || fail "a user file in the installation"
echo "launcher: four users, four folders"
