/*
 * Reads at most the first kHeaderBytes of a file and names the architectures its Mach-O header
 * declares: each slice of a universal file's table, or the one of a thin file. The file is closed
 * before parsing. Fields are assembled byte by byte in their stated order, so the host's byte
 * order never matters.
 */
#include "platform/macho_architectures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <cstdint>
#include <fmt/format.h>


namespace vosterly {
namespace {

constexpr uint32_t kMagic32 = 0xfeedface;
constexpr uint32_t kMagic64 = 0xfeedfacf;
constexpr uint32_t kFatMagic32 = 0xcafebabe;
constexpr uint32_t kFatMagic64 = 0xcafebabf;

constexpr uint32_t kAbi64 = 0x01000000;
constexpr uint32_t kAbi64_32 = 0x02000000;
constexpr uint32_t kCpuX86 = 7;
constexpr uint32_t kCpuArm = 12;
constexpr uint32_t kCpuPowerPc = 18;
constexpr uint32_t kSubtypeFeatureMask = 0xff000000;  // capability bits, not part of the subtype

// A universal file lists a handful of slices. Java class files share the universal magic
// number; their version field would read as a count far above any real table.
constexpr uint32_t kMaxFatArchitectures = 32;

// The header and a fat table of kMaxFatArchitectures 64-bit entries fit in this.
constexpr std::size_t kHeaderBytes = 8 + kMaxFatArchitectures * 32;

std::string os_error(int error_number) { return std::system_category().message(error_number); }

uint32_t read_be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t read_le32(const unsigned char* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}
uint64_t read_be64(const unsigned char* p) {
    // The high word comes first, as in the big-endian 64-bit fields of a wide universal table.
    return (uint64_t{read_be32(p)} << 32) | read_be32(p + 4);
}

std::string arm_name(uint32_t subtype) {
    switch (subtype) {
        case 5: return "armv4t";
        case 6: return "armv6";
        case 7: return "armv5";
        case 8: return "xscale";
        case 9: return "armv7";
        case 10: return "armv7f";
        case 11: return "armv7s";
        case 12: return "armv7k";
        case 13: return "armv8";
        case 14: return "armv6m";
        case 15: return "armv7m";
        case 16: return "armv7em";
        // Any subtype not listed gives plain "arm".
        default: return "arm";
    }
}

}  // namespace

std::string macho_architecture_name(uint32_t cputype, uint32_t cpusubtype) {
    // The capability bits are cleared first: cputype 12 with the 64-bit flag and cpusubtype
    // 0x80000002 gives subtype 2, and so "arm64e".
    const uint32_t subtype = cpusubtype & ~kSubtypeFeatureMask;
    switch (cputype) {
        case kCpuX86: return "i386";
        case kCpuX86 | kAbi64: return subtype == 8 ? "x86_64h" : "x86_64";
        case kCpuArm: return arm_name(subtype);
        case kCpuArm | kAbi64: return subtype == 2 ? "arm64e" : "arm64";
        case kCpuArm | kAbi64_32: return "arm64_32";
        case kCpuPowerPc: return "ppc";
        case kCpuPowerPc | kAbi64: return "ppc64";
        // An unknown pair is named by its numbers: cputype 99 with subtype 3 gives "cputype (99)
        // cpusubtype (3)".
        default: return fmt::format("cputype ({}) cpusubtype ({})", cputype, subtype);
    }
}

std::expected<std::vector<std::string>, std::string> macho_architectures(const std::string& path) {
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(os_error(error));
    }
    std::array<unsigned char, kHeaderBytes> header{};
    std::size_t have = 0;
    // Reads until the buffer is full or the file ends, retrying interrupted reads. A short file
    // leaves `have` below the buffer size, and each length check below measures against it.
    while (have < header.size()) {
        const ssize_t n = ::read(fd, header.data() + have, header.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(os_error(error));
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);

    if (have < 4) return std::unexpected("not a Mach-O file: too short");
    const uint32_t magic_be = read_be32(header.data());
    const uint32_t magic_le = read_le32(header.data());

    // Universal files are always written big-endian.
    if (magic_be == kFatMagic32 || magic_be == kFatMagic64) {
        const bool wide = magic_be == kFatMagic64;
        if (have < 8) return std::unexpected("truncated universal header");
        const uint32_t count = read_be32(header.data() + 4);
        // The bound also keeps the whole table inside the buffer.
        if (count == 0 || count > kMaxFatArchitectures) return std::unexpected("not a Mach-O file");
        const std::size_t entry_size = wide ? 32 : 20;
        // A wide table of 3 slices needs 8 + 3 × 32 = 104 bytes read.
        if (have < 8 + count * entry_size) return std::unexpected("truncated universal architecture table");
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* entry = header.data() + 8 + i * entry_size;
            // A 20-byte entry holds offset and size as 32-bit words at 8 and 12; a 32-byte entry
            // holds them as 64-bit values at 8 and 16. Both begin with cputype and cpusubtype.
            const uint64_t offset = wide ? read_be64(entry + 8) : read_be32(entry + 8);
            const uint64_t size = wide ? read_be64(entry + 16) : read_be32(entry + 12);
            // Testing the offset first keeps file_size - offset from wrapping: with a 100-byte
            // file, offset 90 and size 20 fail because 20 > 10.
            if (offset > file_size || size > file_size - offset)
                return std::unexpected("truncated universal file: a slice extends past the end");
            names.push_back(macho_architecture_name(read_be32(entry), read_be32(entry + 4)));
        }
        return names;
    }

    // A thin file in the byte order of the machine that wrote it.
    bool big_endian;
    bool wide;
    // The little-endian reading is tried first; whichever order matches the magic fixes how every
    // later field is read.
    if (magic_le == kMagic32 || magic_le == kMagic64) {
        big_endian = false;
        wide = magic_le == kMagic64;
    } else if (magic_be == kMagic32 || magic_be == kMagic64) {
        big_endian = true;
        wide = magic_be == kMagic64;
    } else {
        return std::unexpected("not a Mach-O file");
    }
    const std::size_t header_size = wide ? 32 : 28;
    if (have < header_size) return std::unexpected("truncated Mach-O header");
    auto field = [&](std::size_t at) {
        return big_endian ? read_be32(header.data() + at) : read_le32(header.data() + at);
    };
    // Only cputype at byte 4 and cpusubtype at byte 8 are read from the thin header.
    return std::vector<std::string>{macho_architecture_name(field(4), field(8))};
}

}  // namespace vosterly
