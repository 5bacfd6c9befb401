// The page benchmark's library and its floor, from the same generator and the same C walk as
// scan_bench, so that the page's figures stand beside the scan figures of the same tree:
//
//   build/bench/page_library HOME N   makes a library of N bundles under HOME (an empty folder)
//   build/bench/page_library HOME     walks the library under HOME: once to warm the file
//                                     cache, then five times
//
// Each prints one line of JSON: {"bundles":N,"entries":E} after making, {"floor":[s, ...]}
// (the five walks in seconds) after walking.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "floor_walk.h"
#include "library_generator.hpp"

namespace {

constexpr const char* kPluginFolders[] = {"/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/VST",
                                          "/Library/Audio/Plug-Ins/VST3",
                                          "/Library/Application Support/Avid/Audio/Plug-Ins"};

bool walk_all(const std::string& home) {
    for (const char* folder : kPluginFolders) {
        floor_walk_counts counts{};
        if (floor_walk((home + folder).c_str(), &counts) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fmt::print(stderr, "usage: page_library HOME [N]\n");
        return 2;
    }
    const std::string home = argv[1];
    if (argc == 3) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || n == 0) {
            fmt::print(stderr, "page_library: N must be a positive number, not {}\n", argv[2]);
            return 2;
        }
        try {
            const auto library = vosterly::bench::generate_library(home, n);
            fmt::print("{{\"bundles\":{},\"entries\":{}}}\n", library.bundles, library.files);
        } catch (const std::exception& error) {
            fmt::print(stderr, "page_library: {}\n", error.what());
            return 1;
        }
        return 0;
    }
    if (!walk_all(home)) {
        fmt::print(stderr, "page_library: the walk failed under {}\n", home);
        return 1;
    }
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!walk_all(home)) return 1;
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fmt::print("{{\"floor\":[{:.6f},{:.6f},{:.6f},{:.6f},{:.6f}]}}\n", runs[0], runs[1], runs[2], runs[3], runs[4]);
    return 0;
}
