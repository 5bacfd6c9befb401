#!/usr/bin/env bash
# The layering checker on trees made here: a clean one passes, and each include against the
# layering, or a folder with no place in it, fails the check and is named.
set -uo pipefail

checker="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# tree NAME FILE INCLUDE...: a tree holding one source file with these include lines.
tree() {
    local root="$scratch/$1" file="$2"
    shift 2
    mkdir -p "$root/src/$(dirname "$file")"
    printf '%s\n' "$@" > "$root/src/$file"
    echo "$root"
}

expect() {
    local want="$1" root="$2" named="$3" output status
    output="$(bash "$checker" "$root" 2>&1)"
    status=$?
    if [[ "$want" == pass && $status -ne 0 ]] || [[ "$want" == fail && $status -eq 0 ]]; then
        echo "expected the check to $want on $root, it exited $status: $output"
        failures=$((failures + 1))
    elif [[ -n "$named" && "$output" != *"$named"* ]]; then
        echo "expected the check to name '$named' on $root: $output"
        failures=$((failures + 1))
    fi
}

expect pass "$(tree down database/a.cpp '#include "database/a.hpp"' '#include "text/utf8.hpp"' \
    '#include <string>' '#include "platform/process.hpp"')" ""
expect pass "$(tree hosts hosts/serve/main.cpp '#include "commands/command_registry.hpp"')" ""
expect pass "$(tree shell app_shell/dispatcher.cpp '#include "commands/command_registry.hpp"' \
    '#include "command_interface/command.hpp"')" ""
expect fail "$(tree under_shell file_operations/toggle.hpp '#include "command_interface/command.hpp"' \
    '#include "app_shell/dispatcher.hpp"')" "file_operations/ includes from app_shell/"
expect fail "$(tree up database/tags.cpp '#include "text/json.hpp"' '#include "plugin_scanner/scan_cache.hpp"')" \
    "src/database/tags.cpp:2: database/ includes from plugin_scanner/"
expect fail "$(tree spaced text/x.hpp '  #  include "hosts/serve/x.hpp"')" "text/ includes from hosts/"
expect fail "$(tree unknown_include reports/r.cpp '#include "gui/panel.hpp"')" "includes from gui/"
expect fail "$(tree unknown_folder stray/s.cpp '#include "text/utf8.hpp"')" "src/stray has no place"

exit $(( failures > 0 ))
