#!/bin/sh
# Fails when an option or subcommand that tintmill-cli's --help (or a
# subcommand's --help) lists is missing from its rendered manual page.
#   check-man-options.sh TINTMILL-CLI PAGE.1
set -eu
cli=$1 page=$2

# The page as plain text on one very long line per paragraph, unhyphenated,
# so that no option is split at a line end.
text=$(groff -man -Tutf8 -rLL=2000n -rHY=0 -P-cbou "$page")

# Option names at the start of the "Options:" lines ("-o,--output TEXT"),
# and the subcommand names under "Subcommands:".
options() {
  "$@" --help | awk '
    /^[A-Za-z].*:$/ { section = $0; next }
    section == "Options:" && /^  -/ {
      n = split($1, names, ",")
      for (i = 1; i <= n; i++) print names[i]
    }'
}
subcommands() {
  "$cli" --help | awk '
    /^[A-Za-z].*:$/ { section = $0; next }
    section == "Subcommands:" && /^  [a-z]/ { print $1 }'
}

missing=0
check() {
  # A name counts when a paragraph of the page starts with it, alone or in
  # a list of names ("-o, --output FILE"): its own entry, not a mention.
  if ! printf '%s\n' "$text" | grep -q -E "^ *([-A-Za-z0-9]+, )*$2([ ,]|\$)"; then
    echo "$page: $1 \"$2\" is not described" >&2
    missing=1
  fi
}

subs=$(subcommands)
[ -n "$subs" ] || { echo "no subcommands found in \"$cli --help\"" >&2; exit 1; }
for o in $(options "$cli"); do check "option of tintmill-cli" "$o"; done
for s in $subs; do
  check "subcommand" "$s"
  for o in $(options "$cli" "$s"); do check "option of $s" "$o"; done
done
exit $missing
