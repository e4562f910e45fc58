# Shared by the benchmark scripts (sourced, so ./dev bench does not run it on its own).

# need_tools PATH...: every built program must be there; sqlite3 too.
need_tools() {
    for tool in "$@"; do
        [ -x "$tool" ] || { echo "missing $tool (build the benchmarks target)" >&2; exit 1; }
    done
    command -v sqlite3 >/dev/null || { echo "missing sqlite3" >&2; exit 1; }
}

# A scratch folder in $TMP, removed when the script ends.
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
