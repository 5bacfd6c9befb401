# Data files compiled into the core library as texts: the application configuration and the
# product catalogue. Each becomes `extern const std::string_view <symbol>`, declared in
# src/app_shell/embedded_data.hpp (the configuration) or src/plugin_scanner/embedded_catalog.hpp
# (the catalogue), and is regenerated whenever its file changes.
set(VOSTERLY_EMBEDDED_FILES
  "config/app.json:embedded_app_config"
  "config/capabilities.json:embedded_capabilities"
  "data/catalog.json:embedded_catalog")
foreach(entry IN LISTS VOSTERLY_EMBEDDED_FILES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 symbol)
  set(input ${CMAKE_SOURCE_DIR}/${file})
  set(output ${CMAKE_BINARY_DIR}/generated/${symbol}.cpp)
  if(NOT EXISTS ${input})
    # Not written yet: an empty text, so the core still links.
    file(WRITE ${output}.in "")
    set(input ${output}.in)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${file}")
  list(APPEND VOSTERLY_GENERATED_SOURCES ${output})
endforeach()
