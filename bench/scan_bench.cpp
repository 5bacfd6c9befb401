// Scan benchmark: for each library size N (5,000 and 20,000 bundles unless told otherwise) it
// generates a library under a temporary HOME and measures, in one run:
//
//   - the floor: a single-threaded C walk of the same tree (nftw, a stat of every entry,
//     every Info.plist read whole), with no database, no matching and no answer;
//   - the scan commands through the loopback host, as a user gets them: vosterly-serve in a
//     process of its own, timed from the call to the last byte of the answer, with a reader
//     on its event stream; and the host's peak memory after a full scan, a second full scan
//     and a refresh;
//   - the same commands in-process, without the host, and with a generated catalogue of the
//     shipped one's size.
//
// It then prints every row for every size side by side, each time against the floor of the
// same size, with the growth factor from the smallest size to the largest. Every answer timed is
// checked afterwards (every bundle found, the catalogue's matches, a refresh that changed
// nothing) and a run whose answers are not those stops with an error and prints no figures.
//
//   build/bench/scan_bench [N ...] [--loopback-only | --in-process-only]
//
// The scanner's diagnostic lines go to /dev/null while it is measured (a terminal would make
// them the cost); set VOSTERLY_BENCH_DIAGNOSTICS=FILE to keep them. VOSTERLY_BENCH_PERF=FILE
// records the loopback host's calls with `perf record -g` into FILE.N.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "answer_checks.hpp"
#include "command_interface/app_handle.hpp"
#include "database/connection.hpp"
#include "floor_walk.h"
#include "library_generator.hpp"
#include "plugin_scanner/catalog.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "served_host.hpp"

extern char** environ;

namespace vosterly::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPluginFolders[] = {"/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/VST",
                                          "/Library/Audio/Plug-Ins/VST3",
                                          "/Library/Application Support/Avid/Audio/Plug-Ins"};

// Takes the events a page would get, keeping the step text of the newest one at 100 %.
class SilentApp final : public AppHandle {
public:
    std::expected<void, std::string> emit_event(const std::string&, const std::string& payload) override {
        ++events;
        if (payload.find("\"progress\":100") != std::string::npos) last_final = payload;
        return {};
    }
    bool request_exit(int) override { return false; }
    void spawn(std::function<void()> task) override { task(); }
    std::size_t events = 0;

    std::optional<std::string> final_step() const {
        if (last_final.empty()) return std::nullopt;
        const Json payload = Json::parse(last_final, nullptr, false);
        if (!payload.is_object() || !payload.contains("step") || !payload["step"].is_string()) return std::nullopt;
        return payload["step"].get<std::string>();
    }
    void forget_final_step() { last_final.clear(); }

private:
    std::string last_final;
};

// A run that cannot go on: thrown, so that the host program and the generated library are
// cleaned up on the way out, and told by main.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void give_up(const std::string& what) { throw BenchFailure(what); }

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The median of five runs: the figures are meant to be compared with each other, and a
// shared machine disturbs single runs. `verify` looks at what each run did, off the clock.
double median_of_5(const std::function<void()>& work, const std::function<void()>& verify = [] {}) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(seconds_of(work));
        verify();
    }
    return median(runs);
}

// What a measured scan must have given: every generated bundle, and the catalogue's matches
// when it was matched against one (nothing with an empty catalogue).
struct ExpectedScan {
    std::size_t plugins = 0;
    std::optional<std::size_t> catalogued;  // not checked when unset
};

void check_scan(const std::expected<Json, std::string>& answer, const ExpectedScan& expected, const std::string& what) {
    if (!answer) give_up(fmt::format("{} failed: {}", what, answer.error()));
    const auto counts = scan_counts(*answer);
    if (!counts) give_up(fmt::format("{}: {}", what, counts.error()));
    if (counts->plugins != expected.plugins)
        give_up(fmt::format("{} answered {} plug-ins, not the {} generated", what, counts->plugins, expected.plugins));
    if (expected.catalogued && counts->catalogued != *expected.catalogued)
        give_up(fmt::format("{} matched {} plug-ins against the catalogue, not {}", what, counts->catalogued,
                            *expected.catalogued));
}

// A refresh of a library that did not change must say so and change nothing.
void check_unchanged(const std::optional<std::string>& final_step, const std::string& what) {
    const std::string unchanged = refresh_outcome_message(0, 0);
    if (final_step != unchanged)
        give_up(fmt::format("{} ended with \"{}\", not \"{}\"", what, final_step.value_or("(no final step)"), unchanged));
}

void floor_walk_all(const std::string& home) {
    for (const char* folder : kPluginFolders) {
        floor_walk_counts counts{};
        if (floor_walk((home + folder).c_str(), &counts) != 0) give_up("the floor walk failed in " + home + folder);
    }
}


class QuietStderr {
public:
    QuietStderr() {
        saved_ = ::dup(2);
        const int target = ::open(diagnostics_path().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(target, 2);
        ::close(target);
    }
    ~QuietStderr() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    static std::string diagnostics_path() {
        const char* kept = std::getenv("VOSTERLY_BENCH_DIAGNOSTICS");
        return kept != nullptr && *kept != '\0' ? kept : "/dev/null";
    }

private:
    int saved_ = -1;
};

std::string load_average() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return "unknown";
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string out(text, n);
    out = out.substr(0, out.find(' ', out.find(' ', out.find(' ') + 1) + 1));  // the 1, 5 and 15 minute figures
    return out;
}

// `perf record -g` attached to a process, for as long as this object lives.
class PerfRecording {
public:
    PerfRecording(pid_t pid, const std::string& output) {
        std::string perf = "perf", record = "record", g = "-g", p = "-p", pid_text = std::to_string(pid), o = "-o",
                    out = output;
        char* argv[] = {perf.data(), record.data(), g.data(), p.data(), pid_text.data(), o.data(), out.data(), nullptr};
        if (::posix_spawnp(&pid_, "perf", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // perf attaches
    }
    ~PerfRecording() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
};

// The size of the generated catalogue the in-process rows match against.
constexpr std::size_t kCatalogRecords = 30000;

enum class Unit { Seconds, Megabytes, Count };

struct Figure {
    std::string label;
    double value;
    Unit unit;
    bool against_floor;
};

struct SizeRun {
    std::size_t bundles = 0;
    std::size_t entries = 0;
    std::string load_before, load_after;
    double floor = 0;
    std::vector<Figure> figures;

    void add(std::string label, double value, Unit unit = Unit::Seconds, bool against_floor = true) {
        figures.push_back({std::move(label), value, unit, unit == Unit::Seconds && against_floor});
    }
};

void measure_loopback(const std::string& home, std::size_t bundles, SizeRun& run) {
    auto started = ServedHost::start(VOSTERLY_SERVE_PROGRAM, home, QuietStderr::diagnostics_path());
    if (!started) give_up(started.error());
    ServedHost& host = **started;
    std::optional<PerfRecording> perf;
    if (const char* file = std::getenv("VOSTERLY_BENCH_PERF"); file != nullptr && *file != '\0')
        perf.emplace(host.pid(), fmt::format("{}.{}", file, run.bundles));

    // Every answer holds every bundle (the host matches against the shipped catalogue, which
    // knows none of the generated products); each refresh reports that nothing changed.
    const ExpectedScan every_bundle{bundles, std::nullopt};
    auto timed = [&](const char* command, const char* arguments) {
        host.forget_final_step();
        auto answered = host.call(command, arguments);
        if (!answered) give_up(answered.error());
        const std::string what = fmt::format("{} {}", command, arguments);
        check_scan(loopback_value(answered->body), every_bundle, what);
        if (std::string_view(command) == "refresh_plugins") check_unchanged(host.final_step(std::chrono::seconds(10)), what);
        answered->body.clear();
        return *answered;
    };
    constexpr const char* kFullScan = R"({"forceRescan":true})";
    // The sequence the memory target speaks of comes first, on a fresh host.
    const TimedCall first = timed("scan_plugins", kFullScan);
    std::vector<double> full = {timed("scan_plugins", kFullScan).seconds};
    std::vector<double> refresh = {timed("refresh_plugins", "{}").seconds};
    const double peak_after_three = static_cast<double>(host.peak_memory_bytes());
    for (int i = 0; i < 4; ++i) full.push_back(timed("scan_plugins", kFullScan).seconds);
    for (int i = 0; i < 4; ++i) refresh.push_back(timed("refresh_plugins", "{}").seconds);
    std::vector<double> stored;
    for (int i = 0; i < 5; ++i) stored.push_back(timed("scan_plugins", "{}").seconds);
    const TimedCall from_db = timed("refresh_plugins_from_db", "{}");
    perf.reset();

    run.add("loopback: full scan, empty database", first.seconds);
    run.add("loopback: full scan, rows stored", median(full));
    run.add("loopback: refresh, nothing changed", median(refresh));
    run.add("loopback: scan_plugins answering the stored list", median(stored));
    run.add("loopback: refresh_plugins_from_db", from_db.seconds);
    run.add("loopback: answer of a full scan", first.answer_bytes / 1e6, Unit::Megabytes);
    run.add("loopback: peak memory, full + full + refresh", peak_after_three / 1e6, Unit::Megabytes);
    run.add("loopback: peak memory after all its calls", host.peak_memory_bytes() / 1e6, Unit::Megabytes);
    run.add("loopback: progress events received", static_cast<double>(host.progress_events()), Unit::Count);
}

void measure_in_process(const std::string& catalog_text, std::size_t bundles, std::size_t catalogued, SizeRun& run) {
    const ProductCatalog empty_catalog;
    std::optional<ProductCatalog> big_catalog;
    double catalog_load = 0;
    const CatalogSource no_catalog = [&]() -> const ProductCatalog& { return empty_catalog; };
    const CatalogSource with_catalog = [&]() -> const ProductCatalog& {
        if (!big_catalog) catalog_load = seconds_of([&] { big_catalog = load_catalog_text(catalog_text); });
        return *big_catalog;
    };
    const ExpectedScan unmatched{bundles, 0};
    const ExpectedScan matched{bundles, catalogued};

    SilentApp app;
    CommandResult answer = RawJson{};
    std::expected<ScanResult, std::string> cached;
    auto check_answer = [&](const ExpectedScan& expected, const char* what) {
        check_scan(answer_value(answer), expected, what);
        answer = RawJson{};
    };
    auto check_cached = [&](const char* what) {
        if (!cached) give_up(fmt::format("{} failed: {}", what, cached.error()));
        if (cached->plugins.size() != bundles)
            give_up(fmt::format("{} answered {} plug-ins, not the {} generated", what, cached->plugins.size(), bundles));
    };
    double first_scan, scan_plain, first_matched, scan_matched, refresh, cache_miss, cache_hit;
    {
        { auto opened = lock_database(); }  // create the library file outside the measurements
        first_scan = seconds_of([&] { answer = scan_plugins(app, true, false, no_catalog); });
        check_answer(unmatched, "the first full scan");
        scan_plain = median_of_5([&] { answer = scan_plugins(app, true, false, no_catalog); },
                                 [&] { check_answer(unmatched, "a full scan with an empty catalogue"); });
        // The first matched scan also builds the catalogue, as the first scan of a process does.
        first_matched = seconds_of([&] { answer = scan_plugins(app, true, false, with_catalog); });
        check_answer(matched, "the first full scan with the catalogue");
        scan_matched = median_of_5([&] { answer = scan_plugins(app, true, false, with_catalog); },
                                   [&] { check_answer(matched, "a full scan with the catalogue"); });
        refresh = median_of_5(
            [&] {
                app.forget_final_step();
                answer = refresh_plugins(app, with_catalog);
            },
            [&] {
                check_answer(matched, "a refresh");
                check_unchanged(app.final_step(), "a refresh");
            });
        cache_miss = median_of_5(
            [&] {
                clear_scan_cache();
                cached = get_or_scan_plugins(no_catalog);
            },
            [&] { check_cached("get_or_scan_plugins with the cache empty"); });
        cache_hit = median_of_5([&] { cached = get_or_scan_plugins(no_catalog); },
                                [&] { check_cached("get_or_scan_plugins with the cache filled"); });
    }
    run.add("in-process: full scan, empty database", first_scan);
    run.add("in-process: full scan, rows stored", scan_plain);
    run.add("in-process: full scan, 30,000 catalogue, first", first_matched);
    run.add("in-process:   building that catalogue", catalog_load, Unit::Seconds, false);
    run.add("in-process: full scan, 30,000 catalogue", scan_matched);
    run.add("in-process: refresh, nothing changed", refresh);
    run.add("in-process: get_or_scan_plugins, cache empty", cache_miss);
    run.add("in-process: get_or_scan_plugins, cache filled", cache_hit);
}

struct Options {
    std::vector<std::size_t> sizes;
    bool loopback = true;
    bool in_process = true;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--loopback-only") {
            options.in_process = false;
        } else if (arg == "--in-process-only") {
            options.loopback = false;
        } else {
            std::size_t used = 0;
            std::size_t n = 0;
            try {
                n = std::stoul(arg, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != arg.size() || n == 0)
                give_up("usage: scan_bench [N ...] [--loopback-only | --in-process-only]");
            options.sizes.push_back(n);
        }
    }
    if (options.sizes.empty()) options.sizes = {5000, 20000};
    return options;
}

// The in-process rows run in this process, whose database and scan cache are singletons: each
// size runs in a child of its own, which reports its rows through a pipe.
SizeRun run_size(std::size_t n, const Options& options) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vosterly-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) give_up("cannot make a temporary folder");
    const std::string home = pattern;
    // Removed however the run ends.
    struct RemovedAtEnd {
        const std::string& path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed_at_end{home};

    SizeRun run;
    const auto generated = generate_library(home, n);
    run.bundles = generated.bundles;
    run.entries = generated.files;
    run.load_before = load_average();
    floor_walk_all(home);  // warm the file cache
    run.floor = median_of_5([&] { floor_walk_all(home); });

    if (options.loopback) measure_loopback(home, run.bundles, run);

    if (options.in_process) {
        // A database of its own: the host's rows must not count as "already stored".
        std::filesystem::remove_all(home + "/Library/Application Support/Vosterly");
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) give_up("pipe failed");
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            ::setenv("HOME", home.c_str(), 1);  // the database and the plug-in folders live here
            SizeRun inner;
            try {
                const std::string catalog_text = generate_catalog(kCatalogRecords, n);
                QuietStderr quiet;
                // The schema's first-use lines go to standard output.
                const int target = ::open(QuietStderr::diagnostics_path().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                ::dup2(target, 1);
                ::close(target);
                measure_in_process(catalog_text, run.bundles, catalogued_bundles(kCatalogRecords, n), inner);
            } catch (const BenchFailure& failure) {
                fmt::print(stderr, "scan_bench: {}\n", failure.what());
                ::_exit(1);
            }
            struct rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            inner.add("in-process: peak memory of the benchmark", usage.ru_maxrss * 1024.0 / 1e6,
                      Unit::Megabytes);
            std::string text;
            for (const Figure& f : inner.figures)
                text += fmt::format("{}\t{:.9g}\t{}\t{}\n", f.label, f.value, static_cast<int>(f.unit),
                                    f.against_floor ? 1 : 0);
            (void)!::write(pipe_fds[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) give_up("the in-process measurements failed");
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
            run.figures.push_back({line.substr(0, t1), std::stod(line.substr(t1 + 1, t2 - t1 - 1)),
                                   static_cast<Unit>(std::stoi(line.substr(t2 + 1, t3 - t2 - 1))),
                                   line.substr(t3 + 1) == "1"});
        }
    }
    run.load_after = load_average();
    return run;
}

std::string value_text(double value, Unit unit) {
    switch (unit) {
        case Unit::Seconds: return value < 0.01 ? fmt::format("{:.2f} ms", value * 1e3) : fmt::format("{:.3f} s", value);
        case Unit::Megabytes: return fmt::format("{:.1f} MB", value);
        case Unit::Count: return fmt::format("{:.0f}", value);
    }
    return {};
}

std::string thousands(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

void print_table(const std::vector<SizeRun>& runs) {
    constexpr int kLabel = 50, kColumn = 20;
    fmt::print("\n{:<{}}", "bundles", kLabel);
    for (const SizeRun& run : runs) fmt::print("{:>{}}", thousands(run.bundles), kColumn);
    if (runs.size() > 1) fmt::print("{:>{}}", "growth", 10);
    fmt::print("\n{:<{}}", "entries", kLabel);
    for (const SizeRun& run : runs) fmt::print("{:>{}}", thousands(run.entries), kColumn);
    if (runs.size() > 1)
        fmt::print("{:>{}}", fmt::format("{:.2f}x", double(runs.back().bundles) / runs.front().bundles), 10);
    fmt::print("\nload average (1, 5, 15 minutes) before / after each size:\n");
    for (const SizeRun& run : runs) fmt::print("  {:>7}: {} / {}\n", thousands(run.bundles), run.load_before, run.load_after);

    auto print_row = [&](const std::string& label, const std::vector<std::optional<Figure>>& cells) {
        fmt::print("{:<{}}", label, kLabel);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (!cells[i]) {
                fmt::print("{:>{}}", "-", kColumn);
                continue;
            }
            std::string text = value_text(cells[i]->value, cells[i]->unit);
            if (cells[i]->against_floor) text += fmt::format(" {:5.2f}x", cells[i]->value / runs[i].floor);
            fmt::print("{:>{}}", text, kColumn);
        }
        if (runs.size() > 1 && cells.front() && cells.back() && cells.front()->value > 0)
            fmt::print("{:>{}}", fmt::format("{:.2f}x", cells.back()->value / cells.front()->value), 10);
        fmt::print("\n");
    };
    std::vector<std::optional<Figure>> floors;
    for (const SizeRun& run : runs) floors.push_back(Figure{"", run.floor, Unit::Seconds, false});
    print_row("floor: C walk, stat every entry, read every plist", floors);
    std::vector<std::string> labels;
    for (const SizeRun& run : runs)
        for (const Figure& f : run.figures)
            if (std::find(labels.begin(), labels.end(), f.label) == labels.end()) labels.push_back(f.label);
    for (const std::string& label : labels) {
        std::vector<std::optional<Figure>> cells;
        for (const SizeRun& run : runs) {
            auto found = std::find_if(run.figures.begin(), run.figures.end(), [&](const Figure& f) { return f.label == label; });
            cells.push_back(found == run.figures.end() ? std::nullopt : std::optional<Figure>(*found));
        }
        print_row(label, cells);
    }
    fmt::print("\nSeconds are medians of five runs, except the first full scan of a fresh host or database and\n"
               "refresh_plugins_from_db; \"x\" is the time against the floor of the same size; growth is the\n"
               "largest size's figure over the smallest one's.\n");
}

}  // namespace
}  // namespace vosterly::bench

int main(int argc, char** argv) {
    using namespace vosterly::bench;
    std::vector<SizeRun> runs;
    try {
        const Options options = parse_options(argc, argv);
        fmt::print("{} processors; load average {}\n", std::thread::hardware_concurrency(), load_average());
        for (std::size_t n : options.sizes) {
            fmt::print("generating and measuring {} bundles...\n", thousands(n));
            std::fflush(stdout);
            runs.push_back(run_size(n, options));
        }
    } catch (const BenchFailure& failure) {
        fmt::print(stderr, "scan_bench: {}\n", failure.what());
        return 1;
    }
    print_table(runs);
    return 0;
}
