# The application icon: config/icon.svg drawn at 512 by 512 at build time and compiled into the
# application shell as raw pixels (`embedded_app_icon`, src/app_shell/embedded_data.hpp). The drawing tool
# uses gdk-pixbuf, whose SVG loader comes with librsvg2-common; the core links neither.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(app_icon_pixels ${CMAKE_SOURCE_DIR}/cmake/app_icon_pixels.cpp)
target_link_libraries(app_icon_pixels PRIVATE PkgConfig::GDK_PIXBUF)
# A build tool, not part of the program: a sanitizer build checks the program, and the image
# loaders' own allocations would only make this tool fail there.
target_compile_options(app_icon_pixels PRIVATE -fno-sanitize=all)
target_link_options(app_icon_pixels PRIVATE -fno-sanitize=all)

set(VOSTERLY_APP_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/app_icon_pixels.cpp)
# The drawing tool writes into the folder without making it; in a fresh tree it may run before
# anything else has made it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(OUTPUT ${VOSTERLY_APP_ICON_SOURCE}
  COMMAND app_icon_pixels ${CMAKE_SOURCE_DIR}/config/icon.svg ${VOSTERLY_APP_ICON_SOURCE} 512
  DEPENDS app_icon_pixels ${CMAKE_SOURCE_DIR}/config/icon.svg
  COMMENT "Drawing the application icon"
  VERBATIM)
list(APPEND VOSTERLY_GENERATED_SOURCES_app_shell ${VOSTERLY_APP_ICON_SOURCE})
