#pragma once
// The product catalogue's text, data/catalog.json compiled into the program
// (cmake/EmbeddedData.cmake).
#include <string_view>

namespace vosterly {

extern const std::string_view embedded_catalog;

}  // namespace vosterly
