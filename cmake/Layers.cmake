# The core as one static library per layer folder of src/, each linking only the layer right
# under it (and through it every layer below), so that a call up the layering, which the include
# check does not see when it goes through a declaration of its own, fails to link.
#
# The order of the layers is the one scripts/check_layers.sh holds, read from there so that it is
# written once; its last layer, the hosts, are the programs on top, not a library.
file(READ ${CMAKE_SOURCE_DIR}/scripts/check_layers.sh vosterly_layer_script)
if(NOT vosterly_layer_script MATCHES "\nlayers=\\(([^)]*)\\)")
  message(FATAL_ERROR "scripts/check_layers.sh holds no list layers=(...) to build the layers from")
endif()
string(STRIP "${CMAKE_MATCH_1}" VOSTERLY_LAYERS)
string(REGEX REPLACE "[ \t\r\n]+" ";" VOSTERLY_LAYERS "${VOSTERLY_LAYERS}")
list(REMOVE_ITEM VOSTERLY_LAYERS hosts)

# vosterly_layer(NAME [BELOW layer] [SOURCES files...] [LIBRARIES targets...] [EXCLUDE_FROM_ALL])
# makes the static library vosterly_NAME from the .cpp files of src/NAME (not its subfolders)
# and SOURCES, linking the layer BELOW it and the outside LIBRARIES it uses itself, and beside
# it the link check vosterly_NAME_link_check: a program holding every object of the layer and
# nothing but what the layer links, so that one undefined symbol of the layer, a call up the
# layering or into a layer that is not there, fails the build. A program that only linked the
# whole core would find such a symbol in the archives it scans anyway, or not, by the order of
# the link line.
function(vosterly_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "EXCLUDE_FROM_ALL" "BELOW" "SOURCES;LIBRARIES")
  set(sources ${layer_SOURCES})
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/${name})
    file(GLOB own CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
    list(APPEND sources ${own})
  endif()
  set(exclude)
  if(layer_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_library(vosterly_${name} STATIC ${exclude} ${sources})
  target_include_directories(vosterly_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(layer_BELOW)
    target_link_libraries(vosterly_${name} PUBLIC vosterly_${layer_BELOW})
  endif()
  target_link_libraries(vosterly_${name} PUBLIC ${layer_LIBRARIES})
  if(NOT name IN_LIST VOSTERLY_LAYERS_WITHOUT_COMMON_HEADERS)
    vosterly_use_common_headers(vosterly_${name})
  endif()

  add_executable(vosterly_${name}_link_check ${exclude} ${CMAKE_SOURCE_DIR}/cmake/layer_link_check.cpp)
  target_link_libraries(vosterly_${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vosterly_${name}>")
  # Never run: only its link counts, and it keeps none of the debugging information.
  target_link_options(vosterly_${name}_link_check PRIVATE -Wl,--strip-all)
endfunction()

# The two lowest layers' sources are small and most include no JSON: the precompiled headers
# (cmake/CommonHeaders.cmake) would cost them more than they save.
set(VOSTERLY_LAYERS_WITHOUT_COMMON_HEADERS text platform)

# What each layer uses from outside the project; a layer above has it through the one below.
set(VOSTERLY_LAYER_LIBRARIES_text fmt::fmt nlohmann_json::nlohmann_json PkgConfig::ICU)
set(VOSTERLY_LAYER_LIBRARIES_platform Threads::Threads)
set(VOSTERLY_LAYER_LIBRARIES_database PkgConfig::SQLITE3 PkgConfig::UUID)
set(VOSTERLY_LAYER_LIBRARIES_plugin_scanner PkgConfig::PLIST)
set(VOSTERLY_LAYER_LIBRARIES_reports ${CSV_LIBRARY})
set(VOSTERLY_LAYER_LIBRARIES_app_shell PkgConfig::BROTLI)

set(vosterly_below)
foreach(layer IN LISTS VOSTERLY_LAYERS)
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${layer})
    message(FATAL_ERROR "scripts/check_layers.sh names the layer ${layer}, which has no folder src/${layer}")
  endif()
  vosterly_layer(${layer} BELOW ${vosterly_below}
    SOURCES ${VOSTERLY_GENERATED_SOURCES_${layer}}
    LIBRARIES ${VOSTERLY_LAYER_LIBRARIES_${layer}})
  set(vosterly_below ${layer})
endforeach()
# csv.h is included by a header of the reports' own.
target_include_directories(vosterly_reports PUBLIC ${CSV_INCLUDE_DIR})

# The name the programs, the tests and the benchmarks link: the top layer, and with it all.
add_library(vosterly_core INTERFACE)
target_link_libraries(vosterly_core INTERFACE vosterly_${vosterly_below})
