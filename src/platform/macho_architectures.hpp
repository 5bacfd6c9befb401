#pragma once
// Which processor architectures an executable holds, read straight from its Mach-O header
// (a thin file or a universal one, 32 or 64 bit, either byte order). Answers the names the
// platform's `lipo -archs` prints ("x86_64", "arm64", "arm64e", "i386", ...), in the file's
// order, without starting a child process per plug-in.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vosterly {

// The error text says why the file is not a readable Mach-O file (cannot be opened, not
// Mach-O, header or architecture table cut short).
std::expected<std::vector<std::string>, std::string> macho_architectures(const std::string& path);

// The name lipo gives a CPU type and subtype ("x86_64h", "armv7s", ...).
std::string macho_architecture_name(uint32_t cputype, uint32_t cpusubtype);

}  // namespace vosterly
