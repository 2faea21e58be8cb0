#!/bin/bash
# The bash completion of pelliton-cli offers what the program itself takes: its commands, its
# options, every --set key documented in pelliton(1) and no other, a host after troubleshoot
# only, and nothing after a command that takes no argument.
# Usage: completion_test.sh COMPLETION_FILE PELLITON_CLI PELLITON_MAN_PAGE
set -u
COMPLETION=$1
CLI=$2
MAN_PAGE=$3
# shellcheck source=/dev/null
source "$COMPLETION"
status=0

# complete WORD...: the completions offered for the last WORD (the one being typed).
complete_line() {
  COMP_WORDS=("$CLI" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _pelliton_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "WORDS" "EXPECTED, one per line, sorted"
expect() {
  local words=$1 expected=$2 got
  # shellcheck disable=SC2086
  got=$(complete_line $words "")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: after 'pelliton-cli $words' offered:"
    echo "$got"
    echo "expected:"
    echo "$expected"
    status=1
  fi
}

expect_word() {
  local words=$1 current=$2 expected=$3 got
  # shellcheck disable=SC2086
  got=$(complete_line $words "$current")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: for '$current' after 'pelliton-cli $words' offered '$got', not '$expected'"
    status=1
  fi
}

commands=$(printf '%s\n' config download help history speed troubleshoot upload)
options=$(printf '%s\n' --clear --csv --help --json --open --raw --set --verbose --version)
expect "" "$commands"
expect "--verbose" "$commands"
expect "--set DefaultHost = www.example.org" "$commands"
expect "--set DefaultHost=www.example.org --raw" "$commands"
expect_word "" "--" "$options"
expect_word "troubleshoot" "--v" "$(printf '%s\n' --verbose --version)"
expect_word "--raw" "dow" "download"
expect_word "--set" "Tool" "$(printf '%s\n' ToolDir= ToolTimeoutMs=)"
expect "help" "$(printf '%s\n' config download history speed troubleshoot upload)"
expect "help download" ""
expect_word "troubleshoot www.example.org" "--j" "--json"
expect "troubleshoot --" "$(compgen -A hostname -- "" | sort)"
expect "config" ""
expect "download" ""
expect "history" ""
expect_word "history" "--c" "$(printf '%s\n' --clear --csv)"
expect "troubleshoot www.example.org" ""
expect "--set SpeedHost =" ""

# After troubleshoot: host names, never the commands.
hosts=$(complete_line troubleshoot "")
if grep -qx "config" <<<"$hosts"; then
  echo "FAIL: commands offered as the host of troubleshoot"
  status=1
fi
expected_hosts=$(compgen -A hostname -- "" | sort)
if [[ $hosts != "$expected_hosts" ]]; then
  echo "FAIL: the hosts after troubleshoot are not the known host names"
  status=1
fi

# The keys offered after --set are those the manual page documents under SETTINGS.
offered=$(complete_line --set "" | sed 's/=$//')
documented=$(sed -n '/^\.SH SETTINGS/,/^\.SH /s/^\.BR \([A-Za-z]*\) " (" PELLITON_.*/\1/p' "$MAN_PAGE" | sort)
if [[ -z $documented || $(sort <<<"$offered") != "$documented" ]]; then
  echo "FAIL: the --set keys differ from those in $MAN_PAGE:"
  diff <(sort <<<"$offered") <(echo "$documented")
  status=1
fi

((status == 0)) && echo "PASS: $(wc -l <<<"$offered") keys, the commands and options offered"
exit $status
