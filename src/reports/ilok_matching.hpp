#pragma once
// Attaching an iLok licence to a plug-in by comparing texts: an export names a licence by
// product and publisher only. Every plug-in row gets a score from its name and manufacturer;
// the best row wins when it scores above 0.13. Scores are single precision, as the figures
// the import reports and the close-match band are stated in them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/plugin_rows.hpp"
#include "database/records.hpp"
#include "reports/ilok_names.hpp"

namespace vosterly {

inline constexpr float kIlokMatchThreshold = 0.13f;
inline constexpr float kIlokCloseMatchFloor = 0.1f;

// The score of one row for one licence.
float ilok_match_score(const IlokLicense& license, const PluginRow& row);

// The best row (the earliest of equal scores, never one scoring 0) and its score.
struct IlokBestRow {
    std::size_t row = 0;
    float score = 0;
};

// Writes the "[BEST] " line for a best row and, when it falls just short of the threshold,
// the close-match line.
void write_best_match_lines(const IlokLicense& license, const PluginRow& row, float score);

// The same choice as scoring every row in order, made fast for an import of many licences
// against one set of rows: the rows' comparison forms are worked out once, rows that share
// name and manufacturer are scored once, and a row is compared in full only when a bound on
// its score from the characters the names share says it could beat the best so far. Const
// and thread-safe after construction.
class IlokMatcher {
public:
    explicit IlokMatcher(const std::vector<PluginRow>& rows);
    IlokMatcher(const IlokMatcher&) = delete;
    IlokMatcher& operator=(const IlokMatcher&) = delete;
    ~IlokMatcher();

    // What one publisher adds to the score of each distinct manufacturer: licences of one
    // publisher share it, so an import works it out once per publisher.
    struct CompanyPart {
        bool both_named = false;  // publisher and manufacturer both non-empty: the score is halved
        float bonus = 0;          // 0.4 for equal company keys, 0.2 when one contains the other
    };
    using CompanyParts = std::vector<CompanyPart>;
    CompanyParts company_parts(std::string_view publisher) const;

    // The best row whatever its score; nothing when no row scores above 0. `companies` is
    // company_parts(license.publisher).
    std::optional<IlokBestRow> best_row(const IlokLicense& license, const CompanyParts& companies) const;
    std::optional<IlokBestRow> best_row(const IlokLicense& license) const {
        return best_row(license, company_parts(license.publisher));
    }

private:
    struct Target;  // holds the name's comparison forms
    std::vector<Target> targets_;  // one per distinct name and manufacturer, in row order
    std::vector<std::string> maker_keys_;
    std::vector<bool> maker_named_;
    std::vector<std::vector<std::size_t>> targets_of_maker_;
    std::unordered_map<std::string, std::vector<std::size_t>> targets_by_name_;
    std::unordered_map<std::string, std::vector<std::size_t>> targets_by_stripped_;
};

}  // namespace vosterly
