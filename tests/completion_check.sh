#!/usr/bin/env bash
# Checks the shell completions against the tools themselves: for each tool, bash, zsh and
# fish offer exactly the options its --help lists; bash and zsh offer an option's values
# (gravities, fits), folders for a folder and file names for a photo.
#
#   tests/completion_check.sh BIN_DIR COMPLETIONS_DIR WORK_DIR TOOL...
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$1 completions=$2 work=$3
shift 3
export PATH=$bin:$PATH
rm -rf "$work" && mkdir -p "$work/folder" && touch "$work/photo.jpg"
cd "$work"
failed=0
fail() { echo "$*" >&2; failed=1; }

# Offered by bash for the words given, the last being the one completed.
bash_offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _screenconv "$1"; printf "%s\n" "${COMPREPLY[@]}"' \
    - "$completions/screenconv.bash" "$@" | sort
}

# The options a tool's --help lists: every -x and --name before the description on a line
# that starts with an option.
help_options() {
  { "$1" --help 2>/dev/null || true; } | sed -nE '/^ *-/ { s/^ *//; s/  .*//; p; }' |
    { grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z-]*' || true; } | sed -E 's/^[ ,]//' | sort -u
}

# The values --help names in words for OPTION: "--scan ORDER   serpentine or left-to-right
# (serpentine)" gives serpentine and left-to-right; a lead-in up to a colon and the
# parenthesised remarks are not values.
help_values() {
  "$1" --help | awk -v option="$2" '
    started && (/^ *-/ || /^[^ ]/ || /^$/) { exit }
    started { text = text " " $0; next }
    $0 ~ "^ *(-[A-Za-z], )?" option " " {
      started = 1
      text = $0
      sub(/^ *(-[A-Za-z], )?--[a-z-]+ [^ ]+ */, "", text)
    }
    END {
      gsub(/\([^)]*\)/, "", text)
      sub(/^[^:]*:/, "", text)
      gsub(/ or /, ",", text)
      count = split(text, values, ",")
      for (i = 1; i <= count; i++) {
        gsub(/^ +| +$/, "", values[i])
        if (values[i] != "") print values[i]
      }
    }' | sort
}

for tool in "$@"; do
  expected=$(help_options "$tool")
  [ "$tool" != screenpick ] || [ -n "$expected" ] || fail "screenpick --help lists no options"
  offered=$(bash_offers "$tool" - | sort -u)
  [ "$offered" = "$expected" ] || fail "bash offers for '$tool -':"$'\n'"$offered"$'\n'"but --help lists:"$'\n'"$expected"
  offered=$(zsh -f "$here/zsh_offers.zsh" "$completions/_screenconv" "$tool" - | sort -u)
  [ "$offered" = "$expected" ] || fail "zsh offers for '$tool -':"$'\n'"$offered"$'\n'"but --help lists:"$'\n'"$expected"
  offered=$(fish -c "source $completions/__screenconv_complete.fish
    complete -c $tool -f -a '(__screenconv_complete)'
    complete -C '$tool -'" | cut -f1 | sort -u)
  [ "$offered" = "$expected" ] || fail "fish offers for '$tool -':"$'\n'"$offered"$'\n'"but --help lists:"$'\n'"$expected"
done

check() {  # check "EXPECTED..." WORD...: bash offers EXPECTED for the words, the last completed
  local expected=$1 offered
  shift
  offered=$(bash_offers "$@")
  [ "$offered" = "$(printf '%s\n' $expected | sort)" ] || fail "bash offers for '$*': $offered"
}
# check_zsh "EXPECTED..." WORD...: the same for zsh, whose stand-ins print "(files)",
# "(folders)" and "(nothing)"; zsh itself narrows what is offered to the word typed.
check_zsh() {
  local expected=$1 offered
  shift
  offered=$(zsh -f "$here/zsh_offers.zsh" "$completions/_screenconv" "$@" | sort)
  [ "$offered" = "$(printf '%s\n' $expected | sort)" ] || fail "zsh offers for '$*': $offered"
}
if [[ " $* " == *" screenpick "* ]]; then
  # Options whose values --help names in words: the completions know each word.
  for option in --gravity --dither --scan; do
    expected=$(help_values screenpick $option)
    [ -n "$expected" ] || fail "screenpick --help names no values for $option"
    check "$expected" screenpick $option ""
    check_zsh "$expected" screenpick $option ""
    offered=$(fish -c "source $completions/__screenconv_complete.fish
      complete -c screenpick -f -a '(__screenconv_complete)'
      complete -C 'screenpick $option '" | cut -f1 | sort)
    [ "$offered" = "$expected" ] || fail "fish offers for 'screenpick $option': $offered"
  done
  check "north-east north-west" screenpick --gravity north-
  check "contain cover" screenpick --fit c
  check "dither eye" screenpick --judge ""
  check "folder" screenpick -o f
  check "" screenpick --jobs ""
  check "photo.jpg" screenpick --top 5 p
  check_zsh "centre north south east west north-east north-west south-east south-west" screenpick --gravity n
  check_zsh "contain cover" screenpick --fit c
  check_zsh "dither eye" screenpick --judge ""
  check_zsh "(folders)" screenpick -o f
  check_zsh "(nothing)" screenpick --jobs ""
  check_zsh "(files)" screenpick --top 5 p
  # A name is offered whole, blanks and glob characters and all, and never expanded.
  touch "a b.jpg" "[x].jpg" x.jpg
  offered=$(bash_offers screenpick "a")
  [ "$offered" = "a b.jpg" ] || fail "bash offers for 'screenpick a': $offered"
  offered=$(bash_offers screenpick --palette "[")
  [ "$offered" = "[x].jpg" ] || fail "bash offers for 'screenpick --palette [': $offered"
  rm "a b.jpg" "[x].jpg" x.jpg
fi

exit $failed
