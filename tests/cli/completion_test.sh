#!/usr/bin/env bash
# Checks the bash completion of celdrake-cli: options come from the program's --help,
# sources and outputs complete to workbooks and folders.
# usage: completion_test.sh COMPLETION_SCRIPT FOLDER_OF_CELDRAKE_CLI
# Not under set -u: bash-completion's own functions read unset variables.
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed" >&2; exit 1; }
source "$1"
PATH="$(cd "$2" && pwd):$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch a.xls B.XLS c.txt d.xlsx && mkdir sub

# Completes the last word of the command line given as arguments.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _celdrake_cli celdrake-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}" 2>/dev/null
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

failed=0
check() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$*' completes to '$got', not '$want'"
        failed=1
    fi
}

check "--skip-existing " celdrake-cli --sk
check "--no-array-formulas --no-formatting --no-shared-formulas " celdrake-cli --no-
check "--from-list= " celdrake-cli --from
check "B.XLS a.xls sub " celdrake-cli ""
check "B.XLS a.xls d.xlsx sub " celdrake-cli -o ""
check "B.XLS a.xls c.txt d.xlsx sub " celdrake-cli --log ""
check "" celdrake-cli --version ""
exit $failed
