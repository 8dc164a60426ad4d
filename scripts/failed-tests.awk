# Reads ctest's LastTestsFailed.log and LastTest.log, in that order, and prints what went
# wrong in each run of a test program that failed: each googletest failure with its
# message, or the end of the program's output when it stopped without one (a crash, a
# time-out). A program that failed and then passed when run again is named as such, with
# its first run's failures: a flaky test shows even when the run as a whole passed. The
# test command prints this last, so that what failed is where a long log ends.

# LastTestsFailed.log (absent when nothing failed in the end): "<number>:<name>" lines.
FILENAME ~ /LastTestsFailed\.log$/ {
    sub(/^[0-9]+:/, "")
    failed[$0] = 1
    next
}

function flush(   i, first) {
    if (name == "" || passed) return
    if (name in failed)
        print "---- " name
    else
        print "---- " name " (failed, then passed when it ran again)"
    if (blocks != "") {
        printf "%s", blocks
    } else {
        first = count > 25 ? count - 24 : 1
        for (i = first; i <= count; i++) print "  " tail[i % 25]
    }
    name = ""
}

/^[0-9]+\/[0-9]+ Test: / {
    flush()
    name = $0
    sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
    passed = 0; blocks = ""; in_block = 0; in_output = 0; count = 0
    next
}
name == "" { next }
/^Output:$/ { in_output = 1; next }
/^<end of output>$/ { in_output = 0; next }
!in_output && /^Test Pass/ { passed = 1; next }
!in_output || /^-+$/ { next }
{
    tail[++count % 25] = $0
    if (!in_block && / Failure$/) { in_block = 1; lines = 0 }
    if (in_block) {
        if (++lines <= 40) blocks = blocks "  " $0 "\n"
        if (/^\[  FAILED  \] /) in_block = 0
    }
}
END { flush() }
