#!/usr/bin/env bash
# The bash completion sourced in a bash of its own, each kind of word
# completed in a folder of sources: the commands, each command's options,
# the value of an option, and the sources a command takes by their
# extension in any case, with the folders. Nothing may run on the word:
# kd2conv is put first on PATH as a stub that would leave a mark.
#
#   tests/completion_test.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
cd "$work" || exit 1
mkdir bin sounds "with space"
printf '#!/bin/sh\ntouch %s/ran\n' "$work" >bin/kd2conv
chmod +x bin/kd2conv
touch A.WAV b.wav c.Wav d.mel E.MEL f.mus G.MUS h.flac i.txt "two words.wav" sounds/x.wav

# The words offered for a command line whose last word is being typed,
# sorted, one a line.
offered() {
  PATH=$work/bin:$PATH bash --norc --noprofile -c '
    source "$1/completion/kd2conv.bash"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _kd2conv
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort -u' _ "$src" "$@"
}

# check "WORD|WORD|..." WORDS...: the words offered, in any order.
check() {
  local want=$1
  shift
  local got
  want=$(tr '|' '\n' <<<"$want" | sed '/^$/d' | LC_ALL=C sort -u | paste -sd'|')
  got=$(offered "$@" | sed '/^$/d' | paste -sd'|')
  if [ "$got" != "$want" ]; then
    echo "completion test: for '$*' it offered '$got', not '$want'"
    fail=1
  fi
}

folders='bin|sounds|with space'
check "info|mel2wav|mus2wav|play|replace|restore|view|wav2mel|wav2mus|--help|--version" kd2conv ''
check "wav2mel|wav2mus" kd2conv wa
check "--help|--version" kd2conv --
check "A.WAV|b.wav|c.Wav|two words.wav|$folders" kd2conv wav2mel ''
check "A.WAV|b.wav|c.Wav|two words.wav|$folders" kd2conv wav2mus -q ''
check "d.mel|E.MEL|$folders" kd2conv mel2wav ''
check "f.mus|G.MUS|$folders" kd2conv mus2wav -o sounds ''
check "sounds/x.wav" kd2conv wav2mel sounds/
# --fit takes any sound: every file.
check "A.WAV|b.wav|c.Wav|d.mel|E.MEL|f.mus|G.MUS|h.flac|i.txt|two words.wav|$folders" kd2conv wav2mus --fit ''
check "A.WAV|b.wav|c.Wav|d.mel|E.MEL|f.mus|G.MUS|h.flac|two words.wav|$folders" kd2conv info ''
check "--json|--json-lines" kd2conv info --json
check "--random|--rate|--repeat" kd2conv wav2mel --r
check "--fit" kd2conv wav2mus --f
check "--device" kd2conv play --d
check "$folders" kd2conv mus2wav -o ''
check "d.mel|E.MEL|$folders" kd2conv wav2mel --like ''
check "" kd2conv wav2mel --rate ''
check "" kd2conv wav2mel --rate 1 --random ''
check "--jobs" kd2conv mus2wav --jo
check "--loudness|--loudness-like" kd2conv wav2mel --fit --lo
check "" kd2conv wav2mel --fit --loudness ''
check "A.WAV|b.wav|c.Wav|d.mel|E.MEL|f.mus|G.MUS|h.flac|i.txt|two words.wav|$folders" kd2conv wav2mus --fit --loudness-like ''
check "--once" kd2conv play --o
check "--ascii" kd2conv view --a
check "A.WAV|b.wav|c.Wav|d.mel|E.MEL|f.mus|G.MUS|h.flac|two words.wav|$folders" kd2conv view ''
# replace: first the game's MEL or MUS, then any sound; restore: game files,
# or folders with --all.
check "d.mel|E.MEL|f.mus|G.MUS|$folders" kd2conv replace ''
check "d.mel|E.MEL|f.mus|G.MUS|$folders" kd2conv replace --rate 11025 ''
check "A.WAV|b.wav|c.Wav|d.mel|E.MEL|f.mus|G.MUS|h.flac|i.txt|two words.wav|$folders" kd2conv replace E.MEL ''
check "--keep-level" kd2conv replace --k
check "d.mel|E.MEL|f.mus|G.MUS|$folders" kd2conv restore ''
check "$folders" kd2conv restore --all ''
# After "--" every word is a file, also one that begins with "-".
touch -- -dash.wav
check "-dash.wav" kd2conv wav2mel -- -d

[ -e ran ] && { echo "completion test: the program ran while a word was completed"; fail=1; }
[ "$fail" = 0 ] && echo "completion test: every kind of word completed, nothing run"
exit "$fail"
