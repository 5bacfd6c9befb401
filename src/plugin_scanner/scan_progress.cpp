#include "plugin_scanner/scan_progress.hpp"

#include <string>

#include "lib/json.hpp"

namespace vosterly {

void emit_scan_progress(AppHandle& app, uint8_t progress, std::string_view step) {
    Json payload = Json::object();
    payload["progress"] = progress;
    payload["step"] = std::string(step);
    (void)app.emit_event("scan-progress", to_compact_json(payload));
}

}  // namespace vosterly
