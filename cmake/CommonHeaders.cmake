# The outside headers that nearly every source of the core includes: JSON (every command record
# carries it), fmt and the heavier parts of the standard library. They are parsed once per build
# into a precompiled header that every target of the same flags reuses, in place of once per
# source: parsing them is a fifth to a third of a source's compile. A source still includes what
# it uses; the header only makes that quick. The test programs precompile these and the test
# framework for themselves (tests/CMakeLists.txt): they are built with other flags.
set(VOSTERLY_COMMON_HEADERS
  <nlohmann/json.hpp> <fmt/format.h>
  <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map> <variant> <vector>)

# A build through ccache keeps them off by default: ccache compiles a source that uses a
# precompiled header afresh each time unless told to be sloppy about it, and its cache already
# saves more than they do.
set(vosterly_precompile_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(vosterly_precompile_default OFF)
endif()
option(VOSTERLY_PRECOMPILE_HEADERS "Precompile the headers nearly every source includes" ${vosterly_precompile_default})

# It is made by a target of its own, with the outside libraries whose definitions (fmt's among
# them) every user has too.
add_library(vosterly_common_headers OBJECT ${CMAKE_SOURCE_DIR}/cmake/common_headers.cpp)
target_link_libraries(vosterly_common_headers PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
if(VOSTERLY_PRECOMPILE_HEADERS)
  target_precompile_headers(vosterly_common_headers PRIVATE ${VOSTERLY_COMMON_HEADERS})
endif()

# vosterly_use_common_headers(TARGET): TARGET's C++ sources start with the precompiled headers.
# Its sources are all C++ (a C source would be given the C++ headers too), and most of them
# include JSON: loading the header costs a source that includes little of it more than it saves.
function(vosterly_use_common_headers target)
  if(NOT VOSTERLY_PRECOMPILE_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM vosterly_common_headers)
endfunction()
