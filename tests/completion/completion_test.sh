#!/usr/bin/env bash
# The bash completion of bmpcorners: loaded as bash-completion loads it (by the command's
# name, from a completions folder on XDG_DATA_DIRS), then asked to complete command
# lines, each checked against what it must offer; with the tool given, its options are
# also checked against those its --help names, both ways.
# Usage: completion_test.sh COMPLETION_FILE [BMPCORNERS]
set -uo pipefail

script=$(realpath "$1")
tool=${2:+$(realpath "$2")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0

# bash-completion's own loader, when it is there: it must find the file under the
# command's name in share/bash-completion/completions.
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
    mkdir -p "$work/xdg/share/bash-completion/completions"
    cp "$script" "$work/xdg/share/bash-completion/completions/bmpcorners"
    found=$(XDG_DATA_DIRS="$work/xdg/share" BASH_COMPLETION_USER_DIR="$work/none" bash -c '
        source '"$loader"'
        _completion_loader bmpcorners
        complete -p bmpcorners' 2>&1)
    if [[ $found == *"-F _bmpcorners bmpcorners"* ]]; then
        passed=$((passed + 1))
    else
        echo "FAIL: bash-completion did not load it from share/bash-completion/completions: $found"
        failed=$((failed + 1))
    fi
else
    echo "FAIL: $loader is missing (the bash-completion package; .ci/install-deps installs it)"
    failed=$((failed + 1))
fi

# The files completion sees.
mkdir -p "$work/tree/pics/scans" "$work/tree/out dir" "$work/tree/folder.bmp"
touch "$work/tree/pics/a.bmp" "$work/tree/pics/B.BMP" "$work/tree/pics/c.png" "$work/tree/pics/notes.txt" \
    "$work/tree/pics/-dash.bmp" "$work/tree/pics/two words.bmp"
cd "$work/tree/pics" || exit 1

# shellcheck source=/dev/null
source "$script"
if ! complete -p bmpcorners | grep -q -- '-F _bmpcorners'; then
    echo "FAIL: sourcing the file does not register a completion for bmpcorners"
    exit 1
fi

# Completes the words given (the last one is being typed) and prints the offers sorted,
# one per line.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _bmpcorners
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | sed '/^$/d'
}

# what: the words, '|' between them (the last is the word being typed), then '=>' and the
# offers expected, '|' between them.
cases=(
    "bmpcorners|--in => --in-place|--info"
    "bmpcorners|--v => --verbose|--version"
    "bmpcorners|-o| => scans"
    "bmpcorners|--output-dir|=| => scans"
    "bmpcorners|--output-dir|=|s => scans"
    "bmpcorners|-o|../o => ../out dir"
    "bmpcorners| => -dash.bmp|B.BMP|a.bmp|scans|two words.bmp"
    "bmpcorners|--info|t => two words.bmp"
    "bmpcorners|../ => ../folder.bmp|../out dir|../pics"
    "bmpcorners|-v|--|-d => -dash.bmp"
    "bmpcorners|-j| => $(seq 1 "$(nproc)" | LC_ALL=C sort | paste -sd '|')"
)
for entry in "${cases[@]}"; do
    line=${entry%% => *}
    want=${entry#* => }
    IFS='|' read -r -a words <<<"$line"
    [[ $line == *'|' ]] && words+=("")
    got=$(offers "${words[@]}" | paste -sd '|')
    if [[ $got == "$want" ]]; then
        passed=$((passed + 1))
    else
        echo "FAIL: ${line//|/ }: got '$got', expected '$want'"
        failed=$((failed + 1))
    fi
done

# Every option the tool's help names is offered, and nothing else: an option added to
# the tool and forgotten here fails.
if [[ -n $tool ]]; then
    # Options as --help writes them: after a space, a comma, '[' or '|', never '--' alone.
    named=$("$tool" --help | grep -oE '(^|[ ,[|])--?[a-z][a-z-]*' | sed -E 's/^[ ,[|]//' |
        LC_ALL=C sort -u | paste -sd '|')
    offered=$(offers bmpcorners - | grep -vx -- '--' | paste -sd '|')
    if [[ -n $named && $named == "$offered" ]]; then
        passed=$((passed + 1))
    else
        echo "FAIL: the options of bmpcorners --help: '$named'; the completion offers '$offered'"
        failed=$((failed + 1))
    fi
fi

echo "completion: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
