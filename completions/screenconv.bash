# bash completion for screenpick, screenprep and screendecode. Their options, and what each
# option takes, are read from the tool's own --help, so an option is offered as soon as the
# tool has it; anything else completes to a file name.

# The tool's options, one a line with what it takes ("-" for nothing): "-o DIR". An option
# line of --help reads "  -o, --output DIR   what it does", the description two spaces on.
_screenconv_options() {
  "$1" --help 2>/dev/null | awk '
    /^ *-/ {
      line = $0
      sub(/^ +/, "", line)
      end = index(line, "  ")
      if (end) line = substr(line, 1, end - 1)
      count = split(line, names, ", ")
      takes = "-"
      for (i = count; i >= 1; i--) {
        if (split(names[i], words, " ") > 1) takes = words[2]
        print words[1], takes
      }
    }'
}

# COMPREPLY from compgen's lines, each name whole: no splitting at blanks, no glob expansion.
_screenconv_reply() {
  mapfile -t COMPREPLY < <(compgen "$@")
}

_screenconv() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local options takes
  options=$(_screenconv_options "$1")
  takes=$(awk -v option="$prev" '$1 == option { print $2; exit }' <<<"$options")
  COMPREPLY=()
  # The values --help gives in words rather than as a|b.
  local values=
  case $prev in
    --gravity) values='centre north south east west north-east north-west south-east south-west' ;;
    --dither) values='floyd-steinberg jarvis stucki burkes sierra sierra-2 sierra-lite atkinson bayer-2 bayer-4 bayer-8 none best' ;;
    --scan) values='serpentine left-to-right' ;;
  esac
  if [[ -n $values ]]; then
    _screenconv_reply -W "$values" -- "$cur"
    return
  fi
  case $takes in
    '' | -) ;;
    *'|'*) _screenconv_reply -W "${takes//|/ }" -- "$cur"; return ;;
    DIR) _screenconv_reply -d -- "$cur"; return ;;
    FILE | NAME) _screenconv_reply -f -- "$cur"; return ;;
    *) return ;;  # a number, an index or a colour: nothing to guess
  esac
  if [[ $cur == -* ]]; then
    _screenconv_reply -W "$(cut -d' ' -f1 <<<"$options")" -- "$cur"
  else
    _screenconv_reply -f -- "$cur"
  fi
}
complete -o filenames -F _screenconv screenpick screenprep screendecode
