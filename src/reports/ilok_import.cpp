#include "reports/ilok_import.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>

#include "database/connection.hpp"
#include "database/license_json.hpp"
#include "database/plugin_rows.hpp"
#include "lib/json.hpp"
#include "platform/diagnostics.hpp"
#include "reports/ilok_csv.hpp"
#include "reports/ilok_matching.hpp"
#include "reports/license_records.hpp"

namespace vosterly {
namespace {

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
    return 30 + static_cast<int>(static_cast<float>(i) / static_cast<float>(n) * 60.0f);
}

// The licence each plug-in keeps: the best-scoring one that matched it, in the order the
// plug-ins were first matched.
class Picks {
public:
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
        if (picks_.empty()) return {};
        std::optional<std::string> failure;
        auto committed = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
            for (const Pick& pick : picks_) {
                if (auto stored = set_license_info(db, pick.plugin_id, licenses[pick.license]); !stored) {
                    failure = stored.error();
                    break;
                }
            }
            return {};
        });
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

// Licences that repeat a product and publisher get the same row, so each such pair is matched
// once per import; and each publisher's company parts are worked out once.
class MatchMemo {
public:
    explicit MatchMemo(const IlokMatcher& matcher) : matcher_(matcher) {}

    std::optional<IlokBestRow> best_row(const IlokLicense& license) {
        const std::string key = std::to_string(license.name.size()) + ':' + license.name + license.publisher;
        if (auto known = best_.find(key); known != best_.end()) return known->second;
        auto parts = companies_.find(license.publisher);
        if (parts == companies_.end()) {
            parts = companies_.emplace(license.publisher, matcher_.company_parts(license.publisher)).first;
        }
        auto best = matcher_.best_row(license, parts->second);
        best_.emplace(key, best);
        return best;
    }

private:
    const IlokMatcher& matcher_;
    std::unordered_map<std::string, IlokMatcher::CompanyParts> companies_;
    std::unordered_map<std::string, std::optional<IlokBestRow>> best_;
};

}  // namespace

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
    auto rows = load_all_plugins();
    if (!rows) return std::unexpected("Failed to get plugins from database: " + rows.error());

    const IlokMatcher matcher(*rows);
    MatchMemo memo(matcher);
    Picks picks;
    IlokImportResult result;
    const std::size_t n = licenses->size();
    for (std::size_t i = 0; i < n; ++i) {
        const IlokLicense& license = (*licenses)[i];
        const auto best = memo.best_row(license);
        if (best) write_best_match_lines(license, (*rows)[best->row], best->score);
        if (best && best->score > kIlokMatchThreshold) {
            const PluginRow& row = (*rows)[best->row];
            result.matched_plugins.push_back({row.id, license});
            picks.offer(row.id, i, best->score);
            log_stderr(fmt::format("[MATCH] '{}' (iLok) -> '{}' (plugin) - Publisher: {} -> {}", license.name,
                                   row.name, license.publisher, row.manufacturer));
        } else {
            log_stderr(fmt::format("[NO MATCH] '{}' (iLok) - Publisher: {}", license.name, license.publisher));
        }
        auto sent = emit_progress(app, matching_progress(i, n), fmt::format("Matched {} of {} licenses", i + 1, n));
        if (!sent) {
            // The page no longer listens, but what was matched so far is kept.
            if (auto stored = picks.store(*licenses); !stored) return std::unexpected(stored.error());
            return std::unexpected(sent.error());
        }
    }
    if (auto stored = picks.store(*licenses); !stored) return std::unexpected(stored.error());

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
