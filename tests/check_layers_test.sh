#!/usr/bin/env bash
# The layer check on a copy of the checkout with a fault planted in it: a
# file of the program outside every layer's folder, a converter screen left
# among the conversions, an include that goes upward and one of ncursesw
# outside the terminal. Each must fail the check with the file named; the
# copy as it is must pass.
set -uo pipefail
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fresh_copy() {
  rm -rf "$work/tree"
  mkdir "$work/tree"
  (cd "$top" && cp -r scripts platform toolkit frame convert playback screens cli shell testing "$work/tree/")
}

expect() { # expect STATUS TEXT: the check on the copy exits STATUS and prints TEXT
  local out status
  out=$(bash "$work/tree/scripts/check-layers" "$work/tree" 2>&1)
  status=$?
  if [ "$status" != "$1" ] || [[ $out != *"$2"* ]]; then
    echo "FAIL: expected status $1 and \"$2\", got $status:"
    echo "$out"
    failed=1
  fi
}

fresh_copy
expect 0 "every file is in its layer's folder"

fresh_copy
printf '#include "platform/files/files.h"\n' >"$work/tree/platform/stray.cpp"
expect 1 "platform/stray.cpp: in no layer's folder"

fresh_copy
printf '// a screen among the conversions\n#include "frame/message_boxes.h"\n' >"$work/tree/convert/lost_screen.cpp"
expect 1 "convert/lost_screen.cpp:2: conversions includes frame/message_boxes.h of frame, which it may not"

fresh_copy
printf '#include "screens/wav_info_panel.h"\n' >>"$work/tree/playback/player.cpp"
expect 1 "playback/player.cpp:"
expect 1 "playback includes screens/wav_info_panel.h of screens, which it may not"

fresh_copy
printf '#include <ncursesw/curses.h>\n' >>"$work/tree/toolkit/screen.cpp"
expect 1 "toolkit/screen.cpp:"
expect 1 "toolkit includes a library that only terminal may use"

fresh_copy
printf '#include "testing/memory_files.h"\n' >>"$work/tree/cli/run.cpp"
expect 1 "cli includes the testing library"

[ "$failed" = 0 ] && echo "every planted fault fails the layer check with its file named"
exit "$failed"
