#include "plugin_scanner/scan_progress.hpp"

#include <string>

#include "text/json_writer.hpp"

namespace vosterly {

void emit_scan_progress(AppHandle& app, uint8_t progress, std::string_view step) {
    // Written directly, as the JSON library writes {"progress":P,"step":S}: a full scan sends
    // an event for every plug-in it matches.
    std::string payload = "{\"progress\":";
    append_json_number(payload, progress);
    payload += ",\"step\":";
    append_json_string(payload, step);
    payload += '}';
    (void)app.emit_event("scan-progress", payload);
}

}  // namespace vosterly
