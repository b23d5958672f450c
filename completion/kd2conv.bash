# bash completion for kd2conv: the commands, each command's options, and
# for its files the folders and the kinds of source the command takes, by
# their extension in any case (wav2mel offers *.wav, *.WAV, *.Wav ...).
# It only lists names: it never runs kd2conv or anything else on the word
# being typed, so typing has no side effects.

# The extensions a command takes as its sources; "*" for any file.
_kd2conv_sources() {
  local command=$1 fit=$2
  case $command in
    wav2mel | wav2mus) if [[ $fit == 1 ]]; then echo '*'; else echo 'wav'; fi ;;
    mel2wav) echo 'mel' ;;
    mus2wav) echo 'mus' ;;
    info | play | view) echo 'wav mel mus flac ogg oga opus aif aiff aifc mp3' ;;
    restore) echo 'mel mus' ;;
  esac
}

# "wav" as a pattern that matches it in any case: [wW][aA][vV].
_kd2conv_any_case() {
  local ext=$1 out='' c
  for ((i = 0; i < ${#ext}; i++)); do
    c=${ext:i:1}
    out+="[${c,,}${c^^}]"
  done
  printf '%s' "$out"
}

# Folders, and files whose extension is one of $2 (space-separated; "*"
# for any file, "" for none). Names with blanks stay whole.
_kd2conv_files() {
  local cur=$1 ext list IFS=$'\n'
  IFS=' ' read -r -a list <<<"$2"
  compopt -o filenames 2>/dev/null
  # Any file: folders are among compgen's files already.
  [[ ${list[0]-} == '*' ]] || COMPREPLY=($(compgen -d -- "$cur"))
  for ext in "${list[@]}"; do
    if [[ $ext == '*' ]]; then
      COMPREPLY+=($(compgen -f -- "$cur"))
    else
      COMPREPLY+=($(compgen -f -X "!*.$(_kd2conv_any_case "$ext")" -- "$cur"))
    fi
  done
}

_kd2conv() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W 'wav2mel mel2wav wav2mus mus2wav info play view replace restore --help --version' -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} word fit=0 only_files=0 all=0 files=0 k
  for ((k = 2; k < COMP_CWORD; k++)); do
    word=${COMP_WORDS[k]}
    case $word in
      --fit) fit=1 ;;
      --all) all=1 ;;
      --) only_files=1 ;;
      -o | --output-dir | -O | --output | --like | --loudness-like | --rate | --repeat | --random | \
        --device | -j | --jobs | --loudness | --peak | --width | --height) ((k++)) ;;
      -*) ;;
      *) ((files++)) ;;
    esac
  done

  local common='-o --output-dir -O --output -n --no-clobber -q --quiet -v --verbose --strict -j --jobs -h --help --'
  local level='--loudness --loudness-like --peak --trim'
  local options
  case $command in
    wav2mel) options="$common --rate --repeat --random --like --fit --mix --fit-size $level" ;;
    wav2mus) options="$common --fit $level" ;;
    mel2wav | mus2wav) options=$common ;;
    info) options='--json --json-lines -q --quiet -h --help --' ;;
    play) options='--device --once -h --help --' ;;
    view) options='--ascii --width --height -h --help --' ;;
    replace) options='--loudness --peak --keep-level --trim --rate -n --dry-run -q --quiet -h --help --' ;;
    restore) options='--all -n --dry-run -q --quiet -h --help --' ;;
    *) return ;;
  esac

  if ((!only_files)); then
    # The value of the option before.
    case $prev in
      -o | --output-dir)
        _kd2conv_files "$cur" ''
        return
        ;;
      -O | --output)
        _kd2conv_files "$cur" '*'
        return
        ;;
      --like)
        _kd2conv_files "$cur" mel
        return
        ;;
      --loudness-like)
        _kd2conv_files "$cur" '*'
        return
        ;;
      --rate | --repeat | --random | --device | -j | --jobs | --loudness | --peak | --width | --height) return ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      return
    fi
  fi
  # replace takes a game file (a MEL or MUS) and then any sound; restore
  # --all takes folders.
  if [[ $command == replace ]]; then
    if ((files == 0)); then _kd2conv_files "$cur" 'mel mus'; else _kd2conv_files "$cur" '*'; fi
    return
  fi
  if [[ $command == restore ]] && ((all)); then
    _kd2conv_files "$cur" ''
    return
  fi
  _kd2conv_files "$cur" "$(_kd2conv_sources "$command" "$fit")"
}

complete -F _kd2conv kd2conv
