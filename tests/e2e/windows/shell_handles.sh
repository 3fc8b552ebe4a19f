#!/bin/bash
# wib.exe with the handles that a Linux shell hands it under Wine:
#   shell_handles.sh file-input WINE_RUN WIB SCRATCH
#       standard input and output redirected to Linux files by the shell
#   shell_handles.sh console-append WINE_RUN WIB SCRATCH
#       "-a CON" on the console that Wine makes of a terminal (script gives
#       one); skips (status 77) with the reason where none can be had
set -u
mode=$1 wine_run=$2 wib=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failed=0

# Fails the case with what was expected and what came.
check() {  # name expected actual
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected $(printf %s "$2" | od -An -c), got $(printf %s "$3" | od -An -c)"
        failed=1
    fi
}

case $mode in
file-input)
    # name | input | what both outputs hold. A file handed over by the shell
    # is a local disk file: an inner 0x1A is data, the marks at its end end it.
    while IFS='|' read -r name input expected; do
        printf "$input" > in.txt
        rm -f out.txt log.txt
        "$wine_run" "$wib" log.txt < in.txt > out.txt
        status=$?
        want=$(printf "$expected"; echo .)
        check "$name: status" 0 "$status"
        check "$name: standard output" "$want" "$(cat out.txt; echo .)"
        check "$name: file" "$want" "$(cat log.txt; echo .)"
    done <<'CASES'
inner end mark is data|x\032y\n|x\032y\r\n
end marks at the end end the input|a\nb\n\032\032|a\r\nb\r\n
CR LF and lone CR|a\r\nb\rc\n|a\r\nbc\r\n
CASES
    ;;
console-append)
    command -v script >/dev/null || { echo "no script command (bsdutils) to give Wine a terminal"; exit 77; }
    printf 'hello\n' > in.txt
    on_console() {  # the arguments for wib.exe; prints what the terminal showed
        local command
        command="$(printf '%q ' "$wine_run" "$wib" "$@") < in.txt; echo status=\$?"
        timeout 60 script -qec "$command" /dev/null < /dev/null | tr -d '\r'
    }
    # Without a console "CON" alone fails as well: then there is nothing to test.
    shown=$(on_console CON)
    case $shown in
    *hello*hello*status=0*) ;;
    *) echo "Wine gives no console here: wib.exe CON showed: $shown"; exit 77 ;;
    esac
    shown=$(on_console -a CON)
    case $shown in
    *hello*hello*status=0*) ;;
    *) echo "FAIL -a CON: the line on the console twice and status 0 expected, got: $shown"; failed=1 ;;
    esac
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
exit $failed
