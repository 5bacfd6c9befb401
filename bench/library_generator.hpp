#pragma once
// A realistic plug-in library on disk for the benchmarks: N bundles spread over the four
// formats in the per-user plug-in folders under a given home folder, each with an Info.plist
// (XML or binary), a Mach-O executable (thin or universal) and a few resource files; and a
// product catalogue of the shipped catalogue's size that knows part of that library.
#include <cstddef>
#include <string>

namespace vosterly::bench {

struct GeneratedLibrary {
    std::size_t bundles = 0;
    std::size_t files = 0;  // every entry written: folders and files
};

GeneratedLibrary generate_library(const std::string& home, std::size_t bundle_count);

// A catalogue text of `record_count` records; about half of the library's plug-ins have a
// record, reached by the exact key or by containment.
std::string generate_catalog(std::size_t record_count, std::size_t library_size);

// How many bundles of that library a scan matching against that catalogue must match: those
// of the products with a record, but for the Audio Units.
std::size_t catalogued_bundles(std::size_t record_count, std::size_t library_size);

}  // namespace vosterly::bench
