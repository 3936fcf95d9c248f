#!/bin/sh
# What platform/fltk/fltkinternals.h assumes of FLTK, looked for in the
# archive the program links: a new FLTK that breaks one of them fails here
# with the assumption's number, before a user meets the fault.
# usage: fltk-assumptions.sh path/to/libfltk.a
set -u
archive=$1
status=0
fail() {
    echo "FLTK assumption $1 no longer holds ($archive): $2" >&2
    status=1
}
nm --defined-only "$archive" 2>/dev/null | grep -Eq ' [BDC] fl_xim_ic$' ||
    fail 1 "fl_xim_ic is not a global variable of FLTK's"
nm --undefined-only "$archive" 2>/dev/null | grep -Eq ' U XOpenIM$' ||
    fail 2 "FLTK does not call XOpenIM itself, so --wrap=XOpenIM no longer keeps the input method shut"
grep -Fqa 'XOpenIM() failed' "$archive" ||
    fail 3 "FLTK's warning is no longer \"XOpenIM() failed\""
[ $status -eq 0 ] && echo "FLTK's insides are as platform/fltk/fltkinternals.h assumes"
exit $status
