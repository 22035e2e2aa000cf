# Sourced by the test scripts: `stage NAME COMMAND...` runs one stage of the run and notes in the file that
# VANTLE_STAGE_TIMES names (when it is set) how long it took and how it ended, so that the run can say at
# its end where its time went. The stage's status is returned.
stage() {
    stage_name=$1
    shift
    stage_start=$(date +%s)
    stage_status=0
    "$@" || stage_status=$?
    if [ -n "${VANTLE_STAGE_TIMES:-}" ]; then
        if [ "$stage_status" -eq 0 ]; then stage_outcome=passed; else stage_outcome=FAILED; fi
        printf '%-26s %6ds  %s\n' "$stage_name" $(($(date +%s) - stage_start)) "$stage_outcome" \
            >>"$VANTLE_STAGE_TIMES"
    fi
    return "$stage_status"
}
