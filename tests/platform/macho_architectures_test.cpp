// The Mach-O header reader against real objects made by the LLVM assembler and lipo.
#include <gtest/gtest.h>

#include "platform/macho_architectures.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using test::macho_object;
using test::ScratchDir;
using test::universal_object;
using test::write_file;

std::vector<std::string> archs_of(const std::string& content) {
    ScratchDir dir;
    write_file(dir / "binary", content);
    auto names = macho_architectures(dir / "binary");
    EXPECT_TRUE(names.has_value()) << names.error();
    return names.value_or(std::vector<std::string>{});
}

TEST(MachOArchitectures, NamesThinFilesOfEachKind) {
    EXPECT_EQ(archs_of(macho_object("arm64")), std::vector<std::string>{"arm64"});
    EXPECT_EQ(archs_of(macho_object("x86_64")), std::vector<std::string>{"x86_64"});
    EXPECT_EQ(archs_of(macho_object("arm64e")), std::vector<std::string>{"arm64e"});
    EXPECT_EQ(archs_of(macho_object("i386")), std::vector<std::string>{"i386"});  // 32-bit header
}

TEST(MachOArchitectures, NamesTheSlicesOfAUniversalFileInTableOrder) {
    EXPECT_EQ(archs_of(universal_object({"x86_64", "arm64"})), (std::vector<std::string>{"x86_64", "arm64"}));
    EXPECT_EQ(archs_of(universal_object({"i386", "x86_64", "arm64e"})),
              (std::vector<std::string>{"i386", "x86_64", "arm64e"}));
}

// A big-endian thin file (as a PowerPC-era tool wrote them): the same header with every
// field in the other byte order.
TEST(MachOArchitectures, ReadsABigEndianThinHeader) {
    std::string object = macho_object("x86_64");
    for (std::size_t field = 0; field < 8; ++field) {
        std::swap(object[field * 4], object[field * 4 + 3]);
        std::swap(object[field * 4 + 1], object[field * 4 + 2]);
    }
    EXPECT_EQ(archs_of(object), std::vector<std::string>{"x86_64"});
}

// The 64-bit universal form: the 32-bit table of a lipo-made file rewritten with 64-bit
// offsets and sizes.
TEST(MachOArchitectures, ReadsA64BitUniversalTable) {
    const std::string fat = universal_object({"x86_64", "arm64"});
    auto be32 = [&](std::size_t at) {
        return (uint32_t(uint8_t(fat[at])) << 24) | (uint32_t(uint8_t(fat[at + 1])) << 16) |
               (uint32_t(uint8_t(fat[at + 2])) << 8) | uint32_t(uint8_t(fat[at + 3]));
    };
    auto put32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
    };
    std::string wide;
    put32(wide, 0xcafebabf);
    put32(wide, 2);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t entry = 8 + i * 20;
        put32(wide, be32(entry));
        put32(wide, be32(entry + 4));
        put32(wide, 0);
        put32(wide, be32(entry + 8));  // offset, unchanged: the slices stay where they are
        put32(wide, 0);
        put32(wide, be32(entry + 12));
        put32(wide, be32(entry + 16));
        put32(wide, 0);
    }
    wide += fat.substr(wide.size());
    EXPECT_EQ(archs_of(wide), (std::vector<std::string>{"x86_64", "arm64"}));
}

TEST(MachOArchitectures, RefusesWhatIsNotAWholeMachOHeader) {
    ScratchDir dir;
    const std::string arm = macho_object("arm64");
    const std::string fat = universal_object({"x86_64", "arm64"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", "#!/bin/sh\necho not a binary\n"},
        {"empty", ""},
        {"truncated-thin", arm.substr(0, 20)},             // magic and CPU type, header cut short
        {"truncated-table", fat.substr(0, 8 + 20 + 4)},    // the second table entry is missing
        {"truncated-slices", fat.substr(0, fat.size() - 100)},  // a slice runs past the end
        {"java-class", std::string("\xca\xfe\xba\xbe\x00\x00\x00\x34", 8) + std::string(64, '\0')},
    };
    for (const auto& [name, content] : cases) {
        write_file(dir / name, content);
        EXPECT_FALSE(macho_architectures(dir / name).has_value()) << name;
    }
    EXPECT_FALSE(macho_architectures(dir / "missing").has_value());
}

TEST(MachOArchitectures, NamesCpuTypesAsLipoDoes) {
    EXPECT_EQ(macho_architecture_name(0x01000007, 8), "x86_64h");
    EXPECT_EQ(macho_architecture_name(0x0100000c, 0x80000002), "arm64e");  // capability bits set
    EXPECT_EQ(macho_architecture_name(0x0200000c, 1), "arm64_32");
    EXPECT_EQ(macho_architecture_name(12, 11), "armv7s");
}

}  // namespace
}  // namespace vosterly
