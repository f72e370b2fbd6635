# Sourced by the firmware tests (avr/, arm/, arduino/, header_errors.sh)
# once they have set `tests` to this folder: makes their work folder ($work,
# removed when the test passes, kept for a look when it fails) and builds
# make_picture there, the model that writes each test picture and works out
# its values on its own.
work=$(mktemp -d)
trap 'case $? in 0 | 77) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT
cc -std=c99 -O2 -Wall -Wextra -Werror -o "$work/make_picture" "$tests/avr/make_picture.c"
