#!/usr/bin/env bash
# Checks that the README points at nothing that is gone. Every command of its ```sh blocks, and
# every scripts/ or build/ path it names anywhere, must stand in the repository: a script that
# exists and runs, with the options it is shown with; a program or benchmark that the build
# makes; the manual page, by its name or its source's path; the package's file name as CPack
# writes it.
# With no argument it checks README.md, then plants a command that is gone in a copy and makes
# sure that the same check fails on that copy.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

targets=$(git ls-files '*CMakeLists.txt' | xargs sed -n 's/^ *add_executable(\([A-Za-z0-9_.-]*\).*/\1/p')
# Test programs are made from the names of their sources.
targets+=$'\n'$(git ls-files 'tests/tst_*.cpp' | sed 's|.*/||; s|\.cpp$||')
cmake_value() { sed -n "s/^ *set($1 \\([^ )]*\\).*/\\1/p" cmake/Package.cmake; }
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb_name="$(cmake_value CPACK_PACKAGE_NAME)_${version}-$(cmake_value CPACK_DEBIAN_PACKAGE_RELEASE)_"

problems=0
problem() {
    echo "README: $*" >&2
    problems=$((problems + 1))
}

check_path() {
    local path="$1" name
    case "$path" in
    *.deb)
        name="${path##*/}"
        [[ "$name" == "$deb_name"*.deb ]] || problem "$path is not the package that scripts/package.sh makes (${deb_name}<arch>.deb)"
        ;;
    scripts/*)
        [ -x "$path" ] || problem "$path is not a script of the repository"
        ;;
    build*/*)
        name="${path#*/}"
        grep -qxF "$name" <<<"$targets" || problem "$path is not made by the build (no target $name)"
        ;;
    esac
}

check_command() {
    local line="$1" words word i
    read -ra words <<<"$line"
    i=0
    # Assignments and sudo come before the command itself.
    while [ $i -lt ${#words[@]} ] && [[ "${words[i]}" == *=* || "${words[i]}" == sudo ]]; do
        i=$((i + 1))
    done
    [ $i -lt ${#words[@]} ] || return 0
    local command="${words[i]}" args=("${words[@]:i+1}")
    case "$command" in
    scripts/* | build*/*)
        check_path "$command"
        if [[ "$command" == scripts/* && -f "$command" ]]; then
            for word in "${args[@]}"; do
                if [[ "$word" == --* ]] && ! grep -qF -- "${word%%=*}" "$command"; then
                    problem "$command has no option ${word%%=*}"
                fi
            done
        fi
        ;;
    man)
        for word in "${args[@]}"; do
            if [[ "$word" == */* ]]; then
                # A page read from its source, as man -l does.
                [ -n "$(git ls-files "$word")" ] || problem "man $word: no such file in the repository"
            else
                [[ "$word" == -* ]] || [ -n "$(git ls-files "data/$word.1" "*/$word.1")" ] ||
                    problem "man $word: no manual page $word.1 in the repository"
            fi
        done
        ;;
    esac
    for word in "${args[@]}"; do
        case "$word" in
        scripts/* | build*/* | ./*.deb) check_path "${word#./}" ;;
        esac
    done
}

check_readme() {
    local readme="$1" line in_sh=false path
    while IFS= read -r line; do
        if [[ "$line" =~ ^\`\`\` ]]; then
            if $in_sh || [ "$line" != '```sh' ]; then in_sh=false; else in_sh=true; fi
            [[ "$line" == '```' || "$line" == '```sh' || "$line" == '```text' ]] ||
                problem "code block '$line': commands go in \`\`\`sh blocks, what a program prints in \`\`\`text"
            continue
        fi
        if $in_sh && [[ -n "$line" && "$line" != \#* ]]; then
            check_command "$line"
        fi
    done <"$readme"
    # An indented code block would escape the check above.
    local indented
    indented=$(awk 'prev == "" && /^    [^ ]/ { print NR } { prev = $0 }' "$readme")
    for line in $indented; do
        problem "line $line is an indented code block; commands go in a \`\`\`sh block"
    done
    for path in $(grep -oE '(^|[^A-Za-z0-9_./-])(scripts|build[A-Za-z-]*)/[A-Za-z0-9_.-]*[A-Za-z0-9_]' "$readme" |
        sed -E 's/^[^sb]//' | sort -u); do
        check_path "$path"
    done
}

readme="${1:-README.md}"
check_readme "$readme"
if [ $# -eq 0 ]; then
    planted=$(mktemp)
    trap 'rm -f "$planted"' EXIT
    { cat README.md; printf '\n```sh\nscripts/gone.sh --never\n```\n'; } >"$planted"
    before=$problems
    check_readme "$planted" 2>/dev/null
    if [ $problems -eq "$before" ]; then
        echo "README check: a planted command that is gone was not found" >&2
        exit 1
    fi
    problems=$before
fi
if [ $problems -gt 0 ]; then
    echo "README check: $problems problem(s)" >&2
    exit 1
fi
echo "README: every command and path it shows stands in the repository"
