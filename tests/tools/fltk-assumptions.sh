#!/bin/sh
# What platform/fltk/fltkinternals.h assumes of FLTK, looked for in the
# archive the program links (FLTK 1.3 or 1.4), and in the program: a new FLTK
# that breaks one of them fails here with the assumption's number, before a
# user meets the fault.
# usage: fltk-assumptions.sh path/to/libfltk.a MINOR [path/to/plim]
set -u
archive=$1
minor=$2
program=${3:-}
status=0
fail() {
    echo "FLTK assumption $1 no longer holds ($archive): $2" >&2
    status=1
}
defined=$(nm --defined-only "$archive" 2>/dev/null)
undefined=$(nm --undefined-only "$archive" 2>/dev/null)
case $minor in
3) context=fl_xim_ic ;;
4) context=_ZN20Fl_X11_Screen_Driver6xim_icE ;; # Fl_X11_Screen_Driver::xim_ic
*) echo "$0: FLTK 1.$minor is neither 1.3 nor 1.4" >&2; exit 2 ;;
esac
echo "$defined" | grep -Eq " [BDC] $context\$" ||
    fail 1 "$context is not a variable of FLTK's"
echo "$undefined" | grep -Eq ' U XOpenIM$' ||
    fail 2 "FLTK does not call XOpenIM itself, so --wrap=XOpenIM no longer keeps the input method shut"
grep -Fqa 'XOpenIM() failed' "$archive" ||
    fail 3 "FLTK's warning is no longer \"XOpenIM() failed\""
# 6: an archive that can run on Wayland looks the switch up by name, and the
# program has it among its dynamic symbols.
if echo "$undefined" | grep -Eq ' U wl_display_connect$'; then
    grep -Fqa 'fl_disable_wayland' "$archive" ||
        fail 6 "FLTK no longer looks for fl_disable_wayland, so the program may run on Wayland"
    if [ -n "$program" ]; then
        nm -D --defined-only "$program" 2>/dev/null | grep -Eq ' [BDG] fl_disable_wayland$' ||
            fail 6 "$program does not export fl_disable_wayland, so FLTK can't find it"
    fi
fi
[ $status -eq 0 ] && echo "FLTK's insides are as platform/fltk/fltkinternals.h assumes"
exit $status
