#!/bin/bash
# Checks the manual pages and the bash completion in DOC_DIR against what krel-render --help says:
# every option documented and completed, no option completed that does not exist, the same value
# lists, the version from VERSION_FILE, pages that man formats without warnings, and the completion
# giving the expected candidates when bash-completion drives it.
#
#   check-docs.sh KREL_RENDER_BINARY VERSION_FILE DOC_DIR
#
# Needs man-db, groff-base and bash-completion; a missing one fails the check.
set -euo pipefail

if (($# != 3)); then
    echo "usage: $0 KREL_RENDER_BINARY VERSION_FILE DOC_DIR" >&2
    exit 2
fi

binary=$1
version_file=$2
doc_dir=$3
page=$doc_dir/krel-render.1
app_page=$doc_dir/Krel.1
completion=$doc_dir/krel-render.bash-completion
bash_completion=/usr/share/bash-completion/bash_completion

problems=0
problem() {
    echo "check-docs: $*" >&2
    problems=$((problems + 1))
}

for tool in man:man-db lexgrog:man-db groff:groff-base; do
    command -v "${tool%%:*}" >/dev/null || problem "${tool%%:*} not found: install ${tool#*:}"
done
[[ -r $bash_completion ]] || problem "$bash_completion not found: install bash-completion"
for file in "$binary" "$version_file" "$page" "$app_page" "$completion"; do
    [[ -e $file ]] || problem "$file not found"
done
((problems == 0)) || exit 1

help=$("$binary" --help) || { echo "check-docs: $binary --help failed" >&2; exit 1; }
version=$(tr -d '[:space:]' <"$version_file")

# The options: every --word in the text, and -j.
mapfile -t options < <(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
grep -qE '(^|[[:space:]])-j[[:space:],]' <<<"$help" && options+=(-j)
((${#options[@]} >= 20)) || problem "only ${#options[@]} options read from --help: has its layout changed?"

# How each option is written in the option list, up to the description: "--mode hard|classic|pro|hybrid".
mapfile -t synopses < <(awk '/^  -/ { sub(/^  /, ""); split($0, part, /  +/); print part[1] }' <<<"$help")

# A choice option's values as --help shows them, with x1...x256 spelled out as the powers of two.
help_values() {
    local synopsis word n
    for synopsis in "${synopses[@]}"; do
        [[ $synopsis == "$1 "* ]] || continue
        for word in $(tr '|' ' ' <<<"${synopsis#* }"); do
            if [[ $word =~ ^x([0-9]+)\.\.\.x([0-9]+)$ ]]; then
                for ((n = BASH_REMATCH[1]; n <= BASH_REMATCH[2]; n *= 2)); do echo "x$n"; done
            else
                echo "$word"
            fi
        done
    done | sort
}

# Roff source as plain text: fonts dropped, \- as -, \& and \% gone.
plain_roff() {
    sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/\\[&%]//g' "$1"
}

# --- krel-render.1 ---------------------------------------------------------------------------------

page_text=$(plain_roff "$page")
for option in "${options[@]}"; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$page_text" || problem "krel-render.1 lacks $option"
done

# Each option's entry is tagged as --help writes it, so its values and placeholders agree too.
tags=$(plain_roff "$page" | awk '/^\.TP/ { getline; print }')
for synopsis in "${synopses[@]}"; do
    grep -qxF -- "$synopsis" <<<"$tags" || problem "krel-render.1 has no entry '$synopsis' as --help lists it"
done

# An option's dash or a minus sign written as '-' is a hyphen to groff.
if bare=$(grep -nE '(^|[[:space:]("|=[])-[-[:alnum:]]' "$page" "$app_page" | grep -vE '^[^:]+:[0-9]+:\.\\"'); then
    problem "'-' where '\\-' is meant:"$'\n'"$bare"
fi

for p in "$page" "$app_page"; do
    name=$(basename "$p" .1)
    th_version=$(awk '/^\.TH / { n = split($0, f, "\""); split(f[2], w, " "); print w[2]; exit }' "$p")
    [[ $th_version == "$version" ]] || problem "$name.1: .TH gives version '$th_version', $version_file gives '$version'"

    # What man and lintian report: groff's warnings and those of man itself.
    for run in plain lintian; do
        if [[ $run == plain ]]; then
            warnings=$(man --warnings -l -E UTF-8 "$p" 2>&1 >/dev/null) || problem "$name.1: man failed"
        else
            warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$p" 2>&1 >/dev/null) ||
                problem "$name.1: man -Tutf8 -Z failed"
        fi
        [[ -z $warnings ]] || problem "$name.1: man warns ($run run):"$'\n'"$warnings"
    done

    # The NAME line that whatis and apropos index.
    lexgrog "$p" | grep -qF ": \"$name - " || problem "$name.1: lexgrog cannot read its NAME section"
done

# --- the completion --------------------------------------------------------------------------------

# Runs the completion on each command line given, in a bash with bash-completion loaded, from a
# folder holding folders and audio and other files; prints one line per command line: the
# candidates, sorted. The first line is how krel-render is registered.
complete_lines() {
    local scratch
    scratch=$(mktemp -d)
    mkdir "$scratch/album" "$scratch/mastered"
    touch "$scratch/mix.wav" "$scratch/Take.FLAC" "$scratch/old.aif" "$scratch/song.mp3" "$scratch/notes.txt" "$scratch/cover.png"
    local status=0
    (cd "$scratch" && bash --norc --noprofile -s -- "$@") <<EOF || status=$?
source '$bash_completion' || exit 3
source '$(realpath "$completion")' || exit 3
complete -p krel-render
for line in "\$@"; do
    # Words as bash splits them: at blanks, and '=' as a word of its own.
    COMP_WORDS=()
    for token in \$line; do
        while [[ \$token == *=* ]]; do
            [[ -n \${token%%=*} ]] && COMP_WORDS+=("\${token%%=*}")
            COMP_WORDS+=("=")
            token=\${token#*=}
        done
        [[ -n \$token ]] && COMP_WORDS+=("\$token")
    done
    [[ \$line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
    COMP_LINE=\$line
    COMP_POINT=\${#line}
    COMPREPLY=()
    _krel_render krel-render "\${COMP_WORDS[COMP_CWORD]}" "\${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "\${COMPREPLY[@]}" | sort | paste -sd ' ' -
done
EOF
    rm -r "$scratch"
    return $status
}

sorted_words() { tr ' ' '\n' <<<"$*" | sed '/^$/d' | sort | paste -sd ' ' -; }

# Command line (after "krel-render ") and the candidates expected.
cases=(
    "--mo|--mode"
    "--rend|--render-quality"
    "--d|--deliver --delta --demo --dither --drive"
    "--mode |hard classic pro hybrid"
    "--mode=h|hard hybrid"
    "--quality=x1|x1 x16 x128"
    "--render-quality s|same"
    "--render-quality=|same x1 x2 x4 x8 x16 x32 x64 x128 x256"
    "--bits 3|32f"
    "--format=|wav flac aiff mp3 m4a opus ogg"
    "--codec-check mp3:320,o|mp3:320,opus"
    "--deliver flac,mp3:320,a|flac,mp3:320,aac flac,mp3:320,aiff"
    "--bitrate |"
    "--ceiling |"
    "-j |"
    "--target-lufs=|"
    "--out-dir |album mastered"
    "--demo=m|mastered"
    "|album mastered mix.wav Take.FLAC old.aif song.mp3"
    "--delta m|mastered mix.wav"
    "-j 2 --out-dir mastered |album mastered mix.wav Take.FLAC old.aif song.mp3"
    "-- --m|"
)
lines=("krel-render -")
for case in "${cases[@]}"; do lines+=("krel-render ${case%%|*}"); done
for option in mode quality render-quality phase format bits dither; do lines+=("krel-render --$option "); done

mapfile -t results < <(complete_lines "${lines[@]}")
if ((${#results[@]} != ${#lines[@]} + 1)); then
    problem "the completion could not be run (${#results[@]} of $((${#lines[@]} + 1)) results)"
else
    [[ ${results[0]} == *"-F _krel_render krel-render" ]] ||
        problem "krel-render is registered as '${results[0]}', not with -F _krel_render"

    # Options: the candidates for "-" against --help, both ways.
    offered=" ${results[1]} "
    for option in "${options[@]}"; do
        [[ $offered == *" $option "* ]] || problem "the completion does not offer $option"
    done
    for option in ${results[1]}; do
        [[ " ${options[*]} " == *" $option "* ]] || problem "the completion offers $option, which --help does not list"
    done

    for ((i = 0; i < ${#cases[@]}; i++)); do
        expected=$(sorted_words "${cases[i]#*|}")
        [[ ${results[i + 2]} == "$expected" ]] ||
            problem "completing '${lines[i + 1]}' gives '${results[i + 2]}', not '$expected'"
    done

    # Values: the completion's lists against the ones --help shows.
    j=$((${#cases[@]} + 2))
    for option in mode quality render-quality phase format bits dither; do
        expected=$(help_values "--$option" | paste -sd ' ' -)
        [[ -n $expected ]] || problem "--help shows no values for --$option"
        [[ ${results[j]} == "$expected" ]] ||
            problem "the completion's values for --$option are '${results[j]}', --help shows '$expected'"
        j=$((j + 1))
    done
fi

if ((problems > 0)); then
    echo "check-docs: $problems problem(s)" >&2
    exit 1
fi
echo "check-docs: krel-render.1, Krel.1 and krel-render.bash-completion agree with $binary --help (${#options[@]} options, ${#cases[@]} completion cases)"
