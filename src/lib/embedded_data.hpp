#pragma once
// Texts compiled into the program from config/ and data/ (cmake/EmbeddedData.cmake).
#include <string_view>

namespace vosterly {

extern const std::string_view embedded_app_config;     // config/app.json
extern const std::string_view embedded_capabilities;   // config/capabilities.json
extern const std::string_view embedded_catalog;        // data/catalog.json

}  // namespace vosterly
