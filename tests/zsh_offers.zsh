# zsh -f zsh_offers.zsh FILE WORD...: prints what the zsh completion function in FILE
# offers for the words, the last one being completed, with zsh's completion builtins
# replaced by stand-ins that print what they are given, one a line.
compadd() { [[ $1 == -- ]] && shift; print -l -- "$@" }
_files() { [[ $1 == -/ ]] && print -- "(folders)" || print -- "(files)" }
_message() { print -- "(nothing)" }
_call_program() { shift; "$@" }
file=$1
shift
words=("$@")
CURRENT=$#
PREFIX=${words[CURRENT]}
source $file
