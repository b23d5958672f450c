#!/usr/bin/env bash
# `make deb`, then the package as a user gets it: dpkg -i, the program's
# --version, its manual page found by man, its bash completion where
# bash-completion looks, and dpkg -r leaving none of its files behind. It
# installs into /usr, so it runs only as root (as CI does), and only where
# no kd2conv package is installed already; elsewhere it says why and is
# skipped.
#
#   tests/deb_test.sh SOURCE_DIR
set -uo pipefail
src=$1
skip=77
if [ "$(id -u)" != 0 ]; then
  echo "deb test: skipped: dpkg -i needs root, and this runs as $(id -un)"
  exit "$skip"
fi
if dpkg-query -W -f='${Status}' kd2conv 2>/dev/null | grep -q installed; then
  echo "deb test: skipped: a kd2conv package is installed here already, and is left as it is"
  exit "$skip"
fi
fail=0
say() { echo "deb test: $*"; fail=1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
make -s -C "$src" deb >"$log" 2>&1 || { cat "$log"; echo "deb test: make deb failed"; exit 1; }
version=$(sed -n 's/.*Version_Text = "kd2conv \([^"]*\)".*/\1/p' "$src/cli/command_line.h")
deb=$src/build/kd2conv_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "deb test: no package at $deb"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = kd2conv ] || say "the package is not named kd2conv"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || say "the package's version is not the program's $version"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || say "the package has no description"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libasound2 libsndfile1 libsoxr0 libebur128-1; do
  grep -q "$lib" <<<"$depends" || say "the package does not depend on $lib: $depends"
done
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
[ "${#files[@]}" = 3 ] || say "the package holds ${#files[@]} files, not 3: ${files[*]}"

dpkg -i "$deb" >/dev/null || say "dpkg -i failed"
[ "$(/usr/bin/kd2conv --version)" = "kd2conv $version" ] || say "the installed program's --version is wrong"
page=$(man -w kd2conv 2>/dev/null)
[ "$page" = /usr/share/man/man1/kd2conv.1.gz ] || say "man -w kd2conv found '$page'"
LC_ALL=C MANWIDTH=80 man kd2conv 2>/dev/null | grep -q '^SYNOPSIS' || say "man kd2conv shows no SYNOPSIS"
[ -f /usr/share/bash-completion/completions/kd2conv ] || say "no bash completion where bash-completion looks"

dpkg -r kd2conv >/dev/null || say "dpkg -r failed"
for f in "${files[@]}"; do
  [ -e "$f" ] && say "dpkg -r left $f"
done
dpkg-query -W -f='${Status}' kd2conv 2>/dev/null | grep -q ' installed' && say "the package is still installed"

[ "$fail" = 0 ] && echo "deb test: built, installed, used and removed $deb"
exit "$fail"
