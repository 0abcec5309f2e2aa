#!/usr/bin/env bash
# Drives the bash completion of tintmill-cli the way bash does: through
# bash-completion's loader, which finds it by name in a completions folder,
# with COMP_WORDS, COMP_CWORD and COMP_LINE set as for a press of Tab.
# Skips (exit 77) when bash-completion is not installed.
#   check-bash-completion.sh COMPLETION-FILE
set -u
completion=$1
loader=/usr/share/bash-completion/bash_completion
if [ ! -r "$loader" ]; then
  echo "bash-completion is not installed (package bash-completion): skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/bash-completion/completions" "$work/files/album"
cp "$completion" "$work/share/bash-completion/completions/tintmill-cli"
cd "$work/files"
touch x.ase x.css x.hex x.jpg x.txt beach.png beach.gpl beach.JPG notes.txt scan.tif

# The loader looks in XDG_DATA_DIRS.
export XDG_DATA_DIRS="$work/share"
# shellcheck disable=SC1090
source "$loader"
_completion_loader tintmill-cli
registered=$(complete -p tintmill-cli 2>/dev/null) || {
  echo "the loader found no completion for tintmill-cli"
  exit 1
}
func=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")

failures=0
# expect "command line up to the cursor" "expected words, sorted"
expect() {
  local line=$1 want=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$func" tintmill-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "\"$line<Tab>\": got \"$got\", want \"$want\""
    failures=1
  fi
}

expect "tintmill-cli " "decode formats merge palette"
expect "tintmill-cli pa" "palette"
expect "tintmill-cli --v" "--version"
expect "tintmill-cli palette --sp" "--space"
expect "tintmill-cli palette --j" "--jobs --json"
expect "tintmill-cli palette --method " "median-cut octree"
expect "tintmill-cli palette --method m" "median-cut"
expect "tintmill-cli palette --space yuv1" "yuv111 yuv144"
expect "tintmill-cli palette --format " "jpeg jpg png"
expect "tintmill-cli palette --export x" "x.ase x.css x.hex"
expect "tintmill-cli palette --export beach" "beach.gpl"
expect "tintmill-cli palette -o beach" "beach.JPG beach.png"
# Picture files (any case) and folders for FILE, after options with values.
expect "tintmill-cli palette --colors 8 " "album beach.JPG beach.png scan.tif x.jpg"
expect "tintmill-cli palette --colors " ""
expect "tintmill-cli palette --files-from n" "notes.txt"
expect "tintmill-cli palette --part" "--partial"
expect "tintmill-cli merge --" "--export --format --gpl --help --json --output --partial"
expect "tintmill-cli merge -o beach" "beach.JPG beach.png"
expect "tintmill-cli merge n" "notes.txt"
expect "tintmill-cli decode s" "scan.tif"
expect "tintmill-cli decode --" "--help --output"
expect "tintmill-cli formats --" "--help"
exit $failures
