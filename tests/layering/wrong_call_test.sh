#!/usr/bin/env bash
# The build's layer check. The link check of every layer, named by the build (a layer without
# one stops the build's configuration there), links. A planted call (planted_upward_call.cpp)
# links as a layer over the scanner, which defines the function, and fails to link, naming the
# function, as a layer over platform, below the scanner; the first shows that the second fails
# for the layering and not for a source that could never link.
set -uo pipefail

cmake="$1"
build="$2"
shift 2
symbol="undefined reference to \`vosterly::clear_scan_cache()'"
failures=0

# All in one build first, which checks them as quickly as one; only when that fails is each
# built alone, to name every one that does not link.
if ! "$cmake" --build "$build" --target "$@" >/dev/null 2>&1; then
    for link_check in "$@"; do
        if ! output="$("$cmake" --build "$build" --target "$link_check" 2>&1)"; then
            echo "$link_check does not link:"
            echo "$output"
            failures=$((failures + 1))
        fi
    done
    if (( failures == 0 )); then
        echo "the link checks failed to build together, though each links alone:"
        "$cmake" --build "$build" --target "$@" 2>&1
        failures=1
    fi
fi

if ! output="$("$cmake" --build "$build" --target vosterly_planted_call_over_plugin_scanner_link_check 2>&1)"; then
    echo "the planted call did not link even over the layer that defines it:"
    echo "$output"
    failures=$((failures + 1))
elif output="$("$cmake" --build "$build" --target vosterly_planted_call_over_platform_link_check 2>&1)"; then
    echo "a call from over platform up into the scanner linked:"
    echo "$output"
    failures=$((failures + 1))
elif [[ "$output" != *"$symbol"* ]]; then
    echo "the planted call's link check failed, but not on $symbol:"
    echo "$output"
    failures=$((failures + 1))
else
    echo "the call up the layers failed to link: $symbol"
fi
exit $(( failures > 0 ))
