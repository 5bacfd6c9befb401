#pragma once
// Plug-in folders built on disk for the scanner's tests: bundles with XML or binary
// Info.plist files and real Mach-O executables, single plug-in files, disabled names, links.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vosterly::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Sets (or with nothing, unsets) an environment variable for the fixture's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

void make_dirs(const std::string& path);
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
void make_symlink(const std::string& target, const std::string& link);
// Whether something (a dangling link included) is at `path`. Asked of the system directly, so
// a test does not check the program's own presence test with itself.
bool exists_at(const std::string& path);
// Sets a file's modification time (seconds since the epoch), without following a link.
void set_mtime(const std::string& path, time_t seconds);

// Property-list texts with the given string keys at the top level. A value starting with
// "<" is written as XML as it stands (for arrays, dictionaries, numbers).
std::string xml_plist(const std::map<std::string, std::string>& strings);
std::string binary_plist_from_xml(const std::string& xml);
// An Info.plist naming the bundle "Deep" whose key "Nest" holds `levels` arrays one inside the
// other, in XML or binary form; written directly, since the list reader cannot build a deep one.
// In the binary form each array may hold the next one `copies` times, all references to one
// shared object: read out, the arrays grow to copies^levels objects.
std::string nested_info_plist(std::size_t levels, bool binary, std::size_t copies = 1);

// A real Mach-O object for one architecture ("arm64", "x86_64", "arm64e", "i386"), made by
// the LLVM assembler once per process and cached; and a universal file of several.
std::string macho_object(const std::string& arch);
std::string universal_object(const std::vector<std::string>& archs);

struct BundleSpec {
    std::optional<std::string> info_plist;           // file content of Contents/Info.plist
    std::optional<std::string> binary_arch;          // Contents/MacOS/<stem> as a Mach-O of this arch
    std::vector<std::string> resources;              // files under Contents/Resources, 100 bytes each
};

// Creates the bundle folder `path` and its contents.
void make_bundle(const std::string& path, const BundleSpec& bundle);

// The standard plug-in bundle: Info.plist with name, version, identifier, an executable.
void make_simple_bundle(const std::string& path, const std::string& name, const std::string& identifier,
                        const std::string& version = "1.2.3", const std::string& arch = "arm64");

}  // namespace vosterly::test
