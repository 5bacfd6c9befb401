# Data files compiled into the core as texts: the application configuration and the product
# catalogue. Each becomes `extern const std::string_view <symbol>` in the layer that declares it,
# src/app_shell/embedded_data.hpp (the configuration) or src/plugin_scanner/embedded_catalog.hpp
# (the catalogue), and is regenerated whenever its file changes.
set(VOSTERLY_EMBEDDED_FILES
  "config/app.json:embedded_app_config:app_shell"
  "config/capabilities.json:embedded_capabilities:app_shell"
  "data/catalog.json:embedded_catalog:plugin_scanner")
foreach(entry IN LISTS VOSTERLY_EMBEDDED_FILES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 symbol)
  list(GET parts 2 layer)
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
  list(APPEND VOSTERLY_GENERATED_SOURCES_${layer} ${output})
endforeach()
