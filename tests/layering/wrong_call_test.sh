#!/usr/bin/env bash
# The build's layer check on a planted call (planted_upward_call.cpp): as a layer over the
# scanner, which defines the function, it links; as a layer over platform, below the scanner,
# its link check fails and names the function. The first half shows that the second fails for
# the layering and not for a source that could never link.
set -uo pipefail

cmake="$1"
build="$2"
symbol="undefined reference to \`vosterly::clear_scan_cache()'"

if ! output="$("$cmake" --build "$build" --target vosterly_planted_call_over_plugin_scanner_link_check 2>&1)"; then
    echo "the planted call did not link even over the layer that defines it:"
    echo "$output"
    exit 1
fi
if output="$("$cmake" --build "$build" --target vosterly_planted_call_over_platform_link_check 2>&1)"; then
    echo "a call from over platform up into the scanner linked:"
    echo "$output"
    exit 1
fi
if [[ "$output" != *"$symbol"* ]]; then
    echo "the planted call's link check failed, but not on $symbol:"
    echo "$output"
    exit 1
fi
echo "the call up the layers failed to link: $symbol"
