// Scan benchmark: generates a library of N plug-in bundles under a temporary HOME and
// measures, in one run, the full scan, the refresh with nothing changed and the scan cache's
// rebuild, against the floor of walking the same tree, stating every entry and reading every
// Info.plist (no database, no matching, one thread).
//
//   build/bench/scan_bench [N]        (N defaults to 5000)
//
// The scanner's diagnostic lines go to /dev/null while it is measured (a terminal would make
// them the cost); set VOSTERLY_BENCH_DIAGNOSTICS=1 to keep them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "library_generator.hpp"
#include "lib/app_handle.hpp"
#include "platform/directory_walk.hpp"
#include "plugin_scanner/catalog.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_commands.hpp"

namespace vosterly::bench {
namespace {

using Clock = std::chrono::steady_clock;

class SilentApp final : public AppHandle {
public:
    std::expected<void, std::string> emit_event(const std::string&, const std::string&) override {
        ++events;
        return {};
    }
    bool request_exit(int) override { return false; }
    void spawn(std::function<void()> task) override { task(); }
    std::size_t events = 0;
};

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of five runs: the figures are meant to be compared with each other, and a
// shared machine disturbs single runs.
double median_of_5(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(seconds_of(work));
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

// The bare cost of the job: every entry of the plug-in folders walked and stated, every
// Info.plist read.
std::size_t floor_walk(const std::string& home) {
    std::size_t bytes = 0;
    for (const char* folder : {"/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/VST",
                               "/Library/Audio/Plug-Ins/VST3", "/Library/Application Support/Avid/Audio/Plug-Ins"}) {
        walk_directory_tree(home + folder, [&](const WalkEntry& entry) {
            struct stat st;
            if (::lstat(entry.path.c_str(), &st) != 0) return;
            bytes += static_cast<std::size_t>(st.st_size);
            if (entry.path.ends_with("/Contents/Info.plist")) {
                const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return;
                char buffer[8192];
                while (::read(fd, buffer, sizeof buffer) > 0) {
                }
                ::close(fd);
            }
        });
    }
    return bytes;
}

void check(const CommandResult& result, const char* what) {
    if (!result) {
        fmt::print(stderr, "{} failed: {}\n", what, result.error());
        std::exit(1);
    }
}

class QuietStderr {
public:
    QuietStderr() {
        if (std::getenv("VOSTERLY_BENCH_DIAGNOSTICS")) return;
        saved_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }

private:
    int saved_ = -1;
};

std::string read_load_average() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return "unknown\n";
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    return std::string(text, n);
}

}  // namespace
}  // namespace vosterly::bench

int main(int argc, char** argv) {
    using namespace vosterly;
    using namespace vosterly::bench;
    const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 5000;

    std::string pattern = (std::filesystem::temp_directory_path() / "vosterly-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::string home = pattern;
    ::setenv("HOME", home.c_str(), 1);  // the database and the plug-in folders live here

    const auto generated = generate_library(home, n);
    const std::string catalog_text = generate_catalog(30000, n);
    fmt::print("{} processors; load average {}", std::thread::hardware_concurrency(), read_load_average());
    fmt::print("library: {} bundles, {} entries; catalogue: {:.1f} MB of JSON\n", generated.bundles, generated.files,
               catalog_text.size() / 1e6);

    const ProductCatalog empty_catalog;
    std::optional<ProductCatalog> big_catalog;
    double catalog_load = 0;
    const CatalogSource no_catalog = [&]() -> const ProductCatalog& { return empty_catalog; };
    const CatalogSource with_catalog = [&]() -> const ProductCatalog& {
        if (!big_catalog) catalog_load = seconds_of([&] { big_catalog = load_catalog_text(catalog_text); });
        return *big_catalog;
    };

    SilentApp app;
    double floor = 0, first_scan = 0, scan_plain = 0, first_matched = 0, scan_matched = 0, refresh = 0, cache_miss = 0,
           cache_hit = 0;
    {
        QuietStderr quiet;
        { auto opened = lock_database(); }  // create the library file outside the measurements
        floor_walk(home);                    // warm the file cache
        floor = median_of_5([&] { floor_walk(home); });
        first_scan = seconds_of([&] { check(scan_plugins(app, true, false, no_catalog), "first full scan"); });
        scan_plain = median_of_5([&] { check(scan_plugins(app, true, false, no_catalog), "full scan"); });
        // The first matched scan also builds the catalogue, as the first scan of a process does.
        first_matched = seconds_of([&] { check(scan_plugins(app, true, false, with_catalog), "matched full scan"); });
        scan_matched = median_of_5([&] { check(scan_plugins(app, true, false, with_catalog), "matched full scan"); });
        refresh = median_of_5([&] { check(refresh_plugins(app, with_catalog), "refresh"); });
        cache_miss = median_of_5([&] {
            clear_scan_cache();
            if (!get_or_scan_plugins(no_catalog)) std::exit(1);
        });
        cache_hit = median_of_5([&] {
            if (!get_or_scan_plugins(no_catalog)) std::exit(1);
        });
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);

    auto line = [&](const char* what, double s) {
        fmt::print("{:<44} {:8.3f} s  {:5.2f}x floor\n", what, s, s / floor);
    };
    fmt::print("{:<44} {:8.3f} s\n", "floor (walk, stat every entry, read plists)", floor);
    line("full scan into an empty database", first_scan);
    line("full scan (rows exist), no catalogue", scan_plain);
    line("full scan, first with the 30,000 catalogue", first_matched);
    fmt::print("{:<44} {:8.3f} s  (on its own thread, during the walk)\n", "  building the catalogue", catalog_load);
    fmt::print("{:<44} {:+7.1f} %\n", "  matching adds (first scan)", 100.0 * (first_matched - scan_plain) / scan_plain);
    line("full scan with the 30,000 catalogue", scan_matched);
    fmt::print("{:<44} {:+7.1f} %\n", "  matching adds", 100.0 * (scan_matched - scan_plain) / scan_plain);
    line("refresh with nothing changed", refresh);
    line("get_or_scan_plugins, cache empty", cache_miss);
    fmt::print("{:<44} {:8.6f} s\n", "get_or_scan_plugins, cache filled", cache_hit);
    fmt::print("{:<44} {:8.1f} MB\n", "peak memory (max RSS)", usage.ru_maxrss / 1024.0);
    fmt::print("progress events sent: {}\n", app.events);

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
