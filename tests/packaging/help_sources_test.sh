#!/usr/bin/env bash
# The manual page, and the bash completion where given, against the
# program's --help: walking the commands as --help lists them (at every
# level), every command has its subsection in the page, every option its
# entry in the right section, and the completion offers every command and
# option there. The page renders without warnings and has a whatis entry.
#
#   help_sources_test.sh PROGRAM MANUAL_PAGE [BASH_COMPLETION]
set -uo pipefail
program="$1"
page="$2"
completion="${3:-}"
name="$(basename "$program")"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The option names and the commands of `PROGRAM PATH --help`: an option line
# starts with "  -", its names before the first space, split at commas
# ("-h,--help", "--verify,--no-verify{false}", "-h, --help").
help_options() {
  awk '/^[^ ].*:$/ { section = $0 } section != "Subcommands:" && /^  -/ {
         names = $1; if (names ~ /,$/) names = names $2; print names }' |
    sed 's/{[^}]*}//' | tr ',' '\n' | sed '/^$/d'
}
help_commands() {
  awk '/^[^ ].*:$/ { section = $0; next } section == "Subcommands:" && /^  [a-z]/ { print $1 }'
}
# The page's section for a command path ("" the top level's options).
page_section() {
  if [ -z "$1" ]; then
    awk '/^\.SH "(GLOBAL )?OPTIONS"$/ { on = 1; next } /^\.S[HS] / { on = 0 } on' "$page"
  else
    awk -v head=".SS \"$name $1\"" '$0 == head { on = 1; next } /^\.S[HS] / { on = 0 } on' "$page"
  fi
}
has_subsection() { grep -qxF ".SS \"$name $1\"" "$page"; }
# The completion's answer for the words after the program name.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _'"${name//[^a-zA-Z0-9]/_}"'
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$name" "$@"
}

check_level() {
  local path="$1" help option command section offered
  # shellcheck disable=SC2086
  help="$("$program" $path --help)" || { fail "$name $path --help failed"; return; }
  section="$(page_section "$path")"
  while read -r option; do
    [ -n "$path" ] && [[ $option == -h || $option == --help ]] && continue  # named once, at the top
    grep -qF "\\fB${option//-/\\-}\\fR" <<<"$section" ||
      fail "\"$name $path\": option $option is in --help but not in its section of the manual page"
  done < <(help_options <<<"$help")
  if [ -n "$completion" ]; then
    # shellcheck disable=SC2086
    offered="$(complete_words $path -)"
    while read -r option; do
      grep -qxF -- "$option" <<<"$offered" || fail "\"$name $path -\": the completion does not offer $option"
    done < <(help_options <<<"$help")
    # shellcheck disable=SC2086
    offered="$(complete_words $path '')"
  fi
  while read -r command; do
    [ -n "$command" ] || continue
    local sub="${path:+$path }$command"
    has_subsection "$sub" || fail "\"$name $sub\" is in --help but has no subsection in the manual page"
    if [ -n "$completion" ]; then
      grep -qxF -- "$command" <<<"$offered" || fail "\"$name $path\": the completion does not offer $command"
    fi
    check_level "$sub"
  done < <(help_commands <<<"$help")
}

check_level ""

# The page renders without warnings, and mandb can index it.
warnings="$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man reports: $warnings"
lexgrog "$page" | grep -qF "\"$name - " || fail "no whatis entry: $(lexgrog "$page")"

# The completion follows the command line as the program reads it.
if [ -n "$completion" ]; then
  while IFS='|' read -r words expected; do
    got="$(eval "complete_words $words" | tr '\n' ' ' | sed 's/ $//')"
    [ "$got" = "$expected" ] || fail "completing \"$name $words\": got \"$got\", expected \"$expected\""
  done <<'CASES'
--detect ''|auto r51 r83 unknown
--detect = r|r51 r83
ee|eeprom
eeprom pro|program
eeprom program --no|--no-verify
eeprom program --board 0 : 3 --d|--date --dry-run
--bench eeprom sel|selftest
--json eeprom show --b|--board
CASES
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures difference(s) between --help and the manual page or completion of $name"
  exit 1
fi
echo "the manual page${completion:+ and the completion} of $name cover every command and option --help lists"
