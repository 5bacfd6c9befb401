/*
 * Reads the licences from the export text, finds each one's best plug-in row, and keeps, for each
 * plug-in, the licence that scored highest. It then writes those winners to the database in one
 * transaction and returns a summary. import_ilok_licenses drives the whole sequence: progress 10
 * before parsing, 30 before matching, one event per licence between 30 and 90, 100 at the end,
 * then one licenses-updated event. BatchMatcher wraps IlokMatcher and caches one result per
 * product-and-publisher key, and Picks collects the winners until they are stored.
 */
#include "reports/ilok_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/parallel_for.hpp"
#include "records/license_json.hpp"
#include "reports/ilok_csv.hpp"
#include "reports/ilok_matching.hpp"
#include "reports/license_records.hpp"
#include "text/json.hpp"

namespace vosterly {
namespace {

// Sends {"progress": n, "step": text}. A failed send becomes an error, and every caller ends the
// import on it.
std::expected<void, std::string> emit_progress(AppHandle& app, int progress, std::string_view step) {
    Json payload = Json::object();
    payload["progress"] = progress;
    payload["step"] = step;
    auto sent = app.emit_event(kLicenseImportProgressEvent, to_compact_json(payload));
    if (!sent) return std::unexpected("Failed to emit progress: " + sent.error());
    return {};
}

// 30 + (i / n) x 60 in single precision, truncated: after the last licence it stays below 90.
int matching_progress(std::size_t i, std::size_t n) {
    // Only called inside the licence loop, so n is never 0. Example: n = 3, i = 2 gives 2/3 × 60 =
    // 40, so 70.
    return 30 + static_cast<int>(static_cast<float>(i) / static_cast<float>(n) * 60.0f);
}

// The licence each plug-in keeps: the best-scoring one that matched it, in the order the
// plug-ins were first matched.
class Picks {
public:
    // try_emplace reserves the next picks_ slot for a new plug-in id and leaves an existing
    // mapping untouched, so picks_ keeps the order in which plug-ins were first offered.
    void offer(const std::string& plugin_id, std::size_t license, float score) {
        auto [it, fresh] = index_.try_emplace(plugin_id, picks_.size());
        if (fresh) {
            picks_.push_back({plugin_id, license, score});
        } else if (!(score < picks_[it->second].score)) {
            picks_[it->second].license = license;
            picks_[it->second].score = score;
        }
    }

    // Stores every pick in one transaction. A store that fails ends it; the picks stored
    // before it are kept.
    std::expected<void, std::string> store(const std::vector<IlokLicense>& licenses) const {
        // With nothing picked, no transaction is opened at all.
        if (picks_.empty()) return {};
        std::optional<std::string> failure;
        // The lambda returns success even after a failed store, so the stores made before it are
        // committed. The error leaves through `failure` instead.
        auto committed = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
            for (const Pick& pick : picks_) {
                // pick.license is an index into the vector the offers were counted against, so it
                // must be the same licence vector.
                if (auto stored = set_license_info(db, pick.plugin_id, licenses[pick.license]); !stored) {
                    failure = stored.error();
                    break;
                }
            }
            return {};
        });
        // A failure of the transaction itself replaces any store error already recorded.
        if (!committed) failure = committed.error();
        if (failure) return std::unexpected("Failed to update plugin license info: " + *failure);
        return {};
    }

private:
    struct Pick {
        std::string plugin_id;
        std::size_t license;
        float score;
    };
    std::vector<Pick> picks_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The best rows of the licences, worked out a batch at a time ahead of the licence-by-licence
// loop that reports them: each licence's matching is independent of the others, so a batch is
// matched on several threads. Licences that repeat a product and publisher share one
// matching, and each publisher's company parts are worked out once.
class BatchMatcher {
public:
    // Keeps references only: the matcher and the licence vector must outlive it.
    BatchMatcher(const IlokMatcher& matcher, const std::vector<IlokLicense>& licenses)
        : matcher_(matcher), licenses_(licenses) {}

    // The best row of licence i; matches the batch that holds i first when it is not done.
    const std::optional<IlokBestRow>& best_row(std::size_t i) {
        // The import asks for i in increasing order, so i equals matched_until_ when a batch is
        // due. The batches are therefore 0–255, 256–511, and so on.
        if (i >= matched_until_) match_batch(i);
        return best_.at(key_of(licenses_[i]));
    }

private:
    static constexpr std::size_t kBatch = 256;

    // The length prefix keeps the name/publisher boundary distinct: "ab" + "c" gives "2:abc",
    // while "a" + "bc" gives "1:abc".
    static std::string key_of(const IlokLicense& license) {
        return std::to_string(license.name.size()) + ':' + license.name + license.publisher;
    }

    void match_batch(std::size_t first) {
        const std::size_t end = std::min(licenses_.size(), first + kBatch);
        std::vector<std::size_t> pending;
        for (std::size_t i = first; i < end; ++i) {
            const IlokLicense& license = licenses_[i];
            // Inserts an empty placeholder. A key already seen, in an earlier batch or earlier in
            // this one, is skipped, so repeated licences are matched once.
            if (!best_.try_emplace(key_of(license)).second) continue;
            pending.push_back(i);
            // Company parts are filled in before the parallel step, so the threads only read
            // companies_.
            if (!companies_.contains(license.publisher)) {
                companies_.emplace(license.publisher, matcher_.company_parts(license.publisher));
            }
        }
        // Each thread writes only its own slot of found. Results enter the map afterwards, on this
        // thread, because inserting into best_ from several threads would not be synchronised.
        std::vector<std::optional<IlokBestRow>> found(pending.size());
        parallel_for(pending.size(), [&](std::size_t k) {
            const IlokLicense& license = licenses_[pending[k]];
            found[k] = matcher_.best_row(license, companies_.at(license.publisher));
        });
        for (std::size_t k = 0; k < pending.size(); ++k) best_[key_of(licenses_[pending[k]])] = found[k];
        matched_until_ = end;
    }

    const IlokMatcher& matcher_;
    const std::vector<IlokLicense>& licenses_;
    std::size_t matched_until_ = 0;
    std::unordered_map<std::string, IlokMatcher::CompanyParts> companies_;
    // Keyed by key_of. The value is empty when no row scored above 0.
    std::unordered_map<std::string, std::optional<IlokBestRow>> best_;
};

}  // namespace

// Produces {"matched_count", "total_count", "matched_plugins": [{"plugin_id", "license"}]}.
std::string ilok_import_result_to_json(const IlokImportResult& result) {
    Json matched = Json::array();
    for (const MatchedLicense& match : result.matched_plugins) {
        Json entry = Json::object();
        entry["plugin_id"] = match.plugin_id;
        entry["license"] = ilok_license_to_value(match.license);
        matched.push_back(std::move(entry));
    }
    Json object = Json::object();
    object["matched_count"] = result.matched_count;
    object["total_count"] = result.total_count;
    object["matched_plugins"] = std::move(matched);
    return to_compact_json(object);
}

std::expected<IlokImportResult, std::string> import_ilok_licenses(std::string_view csv_text, AppHandle& app) {
    if (auto sent = emit_progress(app, 10, "Parsing CSV file..."); !sent) return std::unexpected(sent.error());
    auto licenses = read_ilok_licenses(csv_text);
    if (!licenses) return std::unexpected(licenses.error());
    if (auto sent = emit_progress(app, 30, "Matching licenses to plugins..."); !sent) {
        return std::unexpected(sent.error());
    }
    // The plug-in rows are loaded only after the CSV has parsed and the 30 event was sent.
    auto rows = load_all_plugins();
    if (!rows) return std::unexpected("Failed to get plugins from database: " + rows.error());

    const IlokMatcher matcher(*rows);
    BatchMatcher batches(matcher, *licenses);
    Picks picks;
    IlokImportResult result;
    const std::size_t n = licenses->size();
    for (std::size_t i = 0; i < n; ++i) {
        const IlokLicense& license = (*licenses)[i];
        const auto& best = batches.best_row(i);
        // The best line is written for every licence with a best row, even below the threshold, so
        // near misses show up in the log.
        if (best) write_best_match_lines(license, (*rows)[best->row], best->score);
        // The threshold is strict: a score of exactly 0.13 counts as no match.
        if (best && best->score > kIlokMatchThreshold) {
            const PluginRow& row = (*rows)[best->row];
            // Every matching licence is listed here, even when Picks later lets another licence
            // win that plug-in.
            result.matched_plugins.push_back({row.id, license});
            picks.offer(row.id, i, best->score);
            log_stderr(fmt::format("[MATCH] '{}' (iLok) -> '{}' (plugin) - Publisher: {} -> {}", license.name,
                                   row.name, license.publisher, row.manufacturer));
        } else {
            log_stderr(fmt::format("[NO MATCH] '{}' (iLok) - Publisher: {}", license.name, license.publisher));
        }
        // The step text counts i + 1 licences done, while the progress figure uses i.
        auto sent = emit_progress(app, matching_progress(i, n), fmt::format("Matched {} of {} licenses", i + 1, n));
        if (!sent) {
            // The page no longer listens, but what was matched so far is kept.
            if (auto stored = picks.store(*licenses); !stored) return std::unexpected(stored.error());
            return std::unexpected(sent.error());
        }
    }
    if (auto stored = picks.store(*licenses); !stored) return std::unexpected(stored.error());

    // If a later emit fails, the stores above are already committed but an error is still
    // returned.
    result.matched_count = static_cast<int32_t>(result.matched_plugins.size());
    result.total_count = static_cast<int32_t>(n);
    if (auto sent = emit_progress(app, 100, "Import complete!"); !sent) return std::unexpected(sent.error());
    Json updated = Json::object();
    updated["matched_count"] = result.matched_count;
    if (auto sent = app.emit_event(kLicensesUpdatedEvent, to_compact_json(updated)); !sent) {
        return std::unexpected("Failed to emit licenses updated event: " + sent.error());
    }
    return result;
}

CommandResult import_ilok_csv(const std::string& csv_content, AppHandle& app) {
    auto result = import_ilok_licenses(csv_content, app);
    if (!result) return std::unexpected(result.error());
    return RawJson{ilok_import_result_to_json(*result)};
}

}  // namespace vosterly
