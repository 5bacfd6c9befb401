#!/usr/bin/env bash
# Fails when a file under src/ includes from a folder above its own in the layering, lowest
# first. CONTRIBUTING.md draws the same order; a new folder under src/ must be placed here.
# The build makes one library per layer, in this order, from the list below (cmake/Layers.cmake
# reads it, so it stays one `layers=(...)`), and its link checks catch what includes cannot: a
# call up the layering through a declaration of its own. This check is the quick first line.
set -euo pipefail

layers=(text platform records command_interface database plugin_scanner file_operations reports
        duplicate_detector commands app_shell hosts)

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

failures=0
while IFS= read -r -d '' file; do
    relative="${file#"$root"/src/}"
    own="${relative%%/*}"
    if [[ -z "${rank[$own]+set}" ]]; then
        echo "$file: the folder src/$own has no place in the layering" >&2
        failures=$((failures + 1))
        continue
    fi
    line_number=0
    while IFS= read -r line; do
        line_number=$((line_number + 1))
        [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"/]+)/ ]] || continue
        used="${BASH_REMATCH[1]}"
        if [[ -z "${rank[$used]+set}" ]]; then
            echo "$file:$line_number: includes from $used/, which has no place in the layering" >&2
            failures=$((failures + 1))
        elif (( rank[$used] > rank[$own] )); then
            echo "$file:$line_number: $own/ includes from $used/, a layer above it" >&2
            failures=$((failures + 1))
        fi
    done < "$file"
done < <(find "$root/src" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) -print0)

if (( failures > 0 )); then
    echo "$failures include(s) against the layering: ${layers[*]}" >&2
    exit 1
fi
echo "every include under src/ runs down the layering: ${layers[*]}"
