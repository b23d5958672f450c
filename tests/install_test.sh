#!/usr/bin/env bash
# `make install` with DESTDIR (and PREFIX), the installed program's
# --version, its manual page read by man, its bash completion, and `make
# uninstall`.
#
#   tests/install_test.sh SOURCE_DIR
set -uo pipefail
src=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail=0
say() { echo "install test: $*"; fail=1; }

make -s -C "$src" install DESTDIR="$stage/a" >/dev/null || say "make install failed"
bin=$stage/a/usr/local/bin/kd2conv
page=$stage/a/usr/local/share/man/man1/kd2conv.1
completion=$stage/a/usr/local/share/bash-completion/completions/kd2conv
[ -x "$bin" ] || say "no program at $bin"
[ -f "$completion" ] || say "no bash completion at $completion"
[ "$(stat -c %a "$completion" 2>/dev/null)" = 644 ] || say "the completion's mode is not 644"
[ -f "$page" ] || say "no manual page at $page"
[ "$(stat -c %a "$bin" 2>/dev/null)" = 755 ] || say "the program's mode is not 755"
[ "$(stat -c %a "$page" 2>/dev/null)" = 644 ] || say "the page's mode is not 644"
version=$("$bin" --version) || say "--version failed"
[ "$version" = "kd2conv 1.00" ] || say "--version said '$version'"

# The page as man shows it, with every warning groff has.
export LC_ALL=C MANWIDTH=80
shown=$(man --warnings -l "$page" 2>"$stage/warnings") || say "man -l failed"
[ -s "$stage/warnings" ] && say "man warns: $(cat "$stage/warnings")"
for section in NAME SYNOPSIS DESCRIPTION "FULL-SCREEN KEYS" COMMANDS OPTIONS OUTPUT "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^$section\$" <<<"$shown" || say "the page has no $section section"
done
for word in wav2mel mel2wav wav2mus mus2wav info play F1 F2 F3 F4 F5 F6 F8 F10 ESC 130; do
  grep -qw -- "$word" <<<"$shown" || say "the page does not name $word"
done
# Every option the program's usage lists is on the page.
for option in $("$bin" --help | grep -oE -- '(^|[ ,])--?[a-zA-Z][-a-zA-Z]*' | tr -d ' ,' | sort -u); do
  grep -qF -- "$option" <<<"$shown" || say "the page does not name $option"
done

make -s -C "$src" install DESTDIR="$stage/b" PREFIX=/opt/kd2 >/dev/null || say "make install PREFIX=... failed"
[ -x "$stage/b/opt/kd2/bin/kd2conv" ] && [ -f "$stage/b/opt/kd2/share/man/man1/kd2conv.1" ] ||
  say "PREFIX was not honoured"

make -s -C "$src" uninstall DESTDIR="$stage/a" >/dev/null || say "make uninstall failed"
[ -e "$bin" ] && say "uninstall left the program"
[ -e "$page" ] && say "uninstall left the page"
[ -e "$completion" ] && say "uninstall left the completion"

[ "$fail" = 0 ] && echo "install test: installed, read and removed"
exit "$fail"
