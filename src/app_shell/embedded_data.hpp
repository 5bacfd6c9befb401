#pragma once
// The application's configuration compiled into the program from config/ (cmake/EmbeddedData.cmake),
// and its icon drawn from config/icon.svg (cmake/AppIcon.cmake). The catalogue's text is the
// scanner's (plugin_scanner/embedded_catalog.hpp).
#include <string_view>

namespace vosterly {

extern const std::string_view embedded_app_config;     // config/app.json
extern const std::string_view embedded_capabilities;   // config/capabilities.json
// The icon's pixels, embedded_app_icon_size on each side, four bytes each (red, green, blue and
// alpha, the alpha not multiplied in), rows from the top.
extern const std::string_view embedded_app_icon;
extern const int embedded_app_icon_size;

}  // namespace vosterly
