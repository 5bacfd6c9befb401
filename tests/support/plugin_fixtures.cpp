/*
 * Builds plug-in fixtures on disk for tests: scratch folders that clean up after themselves,
 * scoped environment variables, file and link helpers, property lists in XML and binary form, and
 * Mach-O objects. The objects come from LLVM tools run through the shell. Each one is written once
 * into a process-wide scratch folder under one mutex and read back from there on later calls.
 * make_bundle combines these into Contents/Info.plist, Contents/MacOS/<stem> and
 * Contents/Resources.
 */
#include "support/plugin_fixtures.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace vosterly::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp replaces the trailing XXXXXX in the buffer in place, so afterwards pattern holds the
    // name of the folder it created.
    std::string pattern = (fs::temp_directory_path() / "vosterly-scan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Folders a test made unreadable must be opened up again before they can be removed.
    std::error_code ec;
    // Every error lands in ec instead of throwing, since a destructor must not throw; the walk
    // stops at the first error, and removal is still tried.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Links are skipped so that permissions change only on folders inside the scratch tree,
        // never on a folder a link points to.
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is captured before any change, so the destructor can restore it or unset the
    // variable again.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    // tzset runs after every change so that a new TZ value takes effect at once for local-time
    // conversions.
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
    ::tzset();
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
    ::tzset();
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void make_symlink(const std::string& target, const std::string& link) {
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(target, link);
}

bool exists_at(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void set_mtime(const std::string& path, time_t seconds) {
    // The first entry is the access time and the second the modification time; both get the same
    // seconds.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed");
}

std::string xml_plist(const std::map<std::string, std::string>& strings) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings) {
        xml += "  <key>" + key + "</key>\n";
        xml += value.starts_with("<") ? "  " + value + "\n" : "  <string>" + value + "</string>\n";
    }
    return xml + "</dict>\n</plist>\n";
}

std::string binary_plist_from_xml(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (root == nullptr) throw std::runtime_error("bad XML plist in a test");
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    std::string binary(data, length);
    plist_to_bin_free(data);
    plist_free(root);
    return binary;
}

std::string nested_info_plist(std::size_t levels, bool binary, std::size_t copies) {
    if (!binary) {
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                          "<string>Deep</string><key>Nest</key>";
        for (std::size_t i = 0; i < levels; ++i) xml += "<array>";
        for (std::size_t i = 0; i < levels; ++i) xml += "</array>";
        return xml + "</dict></plist>";
    }
    // Writes the low `bytes` bytes of value, most significant first, which is how the binary form
    // stores integers.
    auto big_endian = [](std::string& out, uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // Objects: 0 the top dictionary, 1 "CFBundleName", 2 "Deep", 3 "Nest", 4.. the arrays.
    std::string data = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.push_back(data.size());
    data += "\xD2";
    // A dictionary lists its key references first and then its value references. Objects 1 and 3
    // are the keys and 2 and 4 their values, so Nest points at the outermost array.
    for (uint64_t ref : {1, 3, 2, 4}) big_endian(data, ref, 4);
    for (const char* text : {"CFBundleName", "Deep", "Nest"}) {
        offsets.push_back(data.size());
        data.push_back(static_cast<char>(0x50 | std::strlen(text)));
        data += text;
    }
    for (std::size_t i = 0; i < levels; ++i) {
        offsets.push_back(data.size());
        // The innermost array is empty, and every other array i (object 4 + i) refers `copies`
        // times to object 5 + i. With levels 3 and copies 2, object 4 holds 5 twice, 5 holds 6
        // twice and 6 is empty.
        if (i + 1 == levels) {
            data += "\xA0";
        } else {
            data.push_back(static_cast<char>(0xA0 | copies));
            for (std::size_t copy = 0; copy < copies; ++copy) big_endian(data, 5 + i, 4);  // the next array
        }
    }
    // The offset table follows the objects, one 8-byte entry per object. The trailer then gives
    // 8-byte offsets, 4-byte references, the object count, top object 0 and the table's start.
    const uint64_t table = data.size();
    for (uint64_t offset : offsets) big_endian(data, offset, 8);
    data += std::string(6, '\0');
    data += '\x08';
    data += '\x04';
    big_endian(data, offsets.size(), 8);
    big_endian(data, 0, 8);
    big_endian(data, table, 8);
    return data;
}

namespace {

std::mutex& tool_mutex() {
    static std::mutex m;
    return m;
}

const std::string& tool_dir() {
    // A function-local static, so the folder is made on first use and removed only at process
    // exit.
    static ScratchDir dir;  // lives for the test process
    return dir.path();
}

void run(const std::string& command) {
    // Output is discarded, so a failing tool shows only the command in the exception.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

}  // namespace

std::string macho_object(const std::string& arch) {
    // The lock covers both the exists check and the assembly, so two threads never build the same
    // object at once.
    std::lock_guard lock(tool_mutex());
    const std::string object = tool_dir() + "/" + arch + ".o";
    if (!fs::exists(object)) {
        const std::string source = tool_dir() + "/empty.s";
        write_file(source, "");
        run("llvm-mc-14 -filetype=obj -triple=" + arch + "-apple-macos11 '" + source + "' -o '" + object + "'");
    }
    return read_file(object);
}

std::string universal_object(const std::vector<std::string>& archs) {
    std::string inputs;
    std::string name = "fat";
    for (const auto& arch : archs) {
        // Each object is made before this function takes the lock, since macho_object takes the
        // same non-recursive mutex itself. The name follows the given order: {"arm64", "x86_64"}
        // caches fat-arm64-x86_64.o.
        macho_object(arch);
        inputs += " '" + tool_dir() + "/" + arch + ".o'";
        name += "-" + arch;
    }
    std::lock_guard lock(tool_mutex());
    const std::string output = tool_dir() + "/" + name + ".o";
    if (!fs::exists(output)) run("llvm-lipo-14 -create" + inputs + " -output '" + output + "'");
    return read_file(output);
}

void make_bundle(const std::string& path, const BundleSpec& bundle) {
    make_dirs(path + "/Contents");
    if (bundle.info_plist) write_file(path + "/Contents/Info.plist", *bundle.info_plist);
    if (bundle.binary_arch) {
        std::string stem = fs::path(path).filename().string();
        stem = stem.substr(0, stem.find('.'));  // "E.vst3.disabled" has the executable "E"
        write_file(path + "/Contents/MacOS/" + stem, macho_object(*bundle.binary_arch));
    }
    for (const auto& resource : bundle.resources)
        write_file(path + "/Contents/Resources/" + resource, std::string(100, 'r'));
}

void make_simple_bundle(const std::string& path, const std::string& name, const std::string& identifier,
                        const std::string& version, const std::string& arch) {
    make_bundle(path, {xml_plist({{"CFBundleName", name},
                                  {"CFBundleIdentifier", identifier},
                                  {"CFBundleShortVersionString", version}}),
                       arch, {}});
}

}  // namespace vosterly::test
