#include "reports/ilok_matching.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "platform/diagnostics.hpp"
#include "reports/ilok_name_forms.hpp"

namespace vosterly {
namespace {

bool contains_either(std::string_view a, std::string_view b) {
    if (a.size() >= b.size()) return a.find(b) != std::string_view::npos;
    return b.find(a) != std::string_view::npos;
}

// The name part of the score where neither normalised name equals or contains the other.
float similarity_part(double similarity) { return similarity > 0.4 ? 0.3f * static_cast<float>(similarity) : 0.0f; }

float stripped_bonus(const NameForms& a, const NameForms& b) {
    if (a.stripped == b.stripped && a.stripped.size() >= 4) return 0.5f;
    if (contains_either(a.stripped, b.stripped)) return 0.35f;
    return 0.0f;
}

float name_part(const NameForms& license, const NameForms& row) {
    if (license.normalized == row.normalized) return 0.6f;
    if (contains_either(license.normalized, row.normalized)) return 0.4f;
    return similarity_part(jaro_winkler_points(license.points, row.points)) + stripped_bonus(license, row);
}

IlokMatcher::CompanyPart company_part(std::string_view publisher, std::string_view publisher_key,
                                      bool maker_named, std::string_view maker_key) {
    IlokMatcher::CompanyPart part;
    part.both_named = !publisher.empty() && maker_named;
    if (!part.both_named) return part;
    if (publisher_key == maker_key) {
        part.bonus = 0.4f;
    } else if (contains_either(publisher_key, maker_key)) {
        part.bonus = 0.2f;
    }
    return part;
}

float final_score(float name, IlokMatcher::CompanyPart company) {
    if (!company.both_named) return name / 1.0f;
    return (name + company.bonus) / 2.0f;
}

// The largest name part any row can reach: a similarity of 1 and equal stripped names.
constexpr float kHighestNamePart = 0.3f * 1.0f + 0.5f;

// How many targets of the highest bounds are scored before the sweep.
constexpr std::size_t kScoredFirst = 8;

// Upper bounds of the name part from the character counts alone, without any substring search
// or similarity: of the whole part, and of its similarity share where neither name contains
// the other.
struct NamePartBound {
    float part = 0;
    float similarity = 0;
    bool equal = false;        // the normalised names are equal
    bool containable = false;  // one normalised name may contain the other
    float bonus = 0;           // the stripped names' share: exact when 0 or 0.5, a bound when 0.35
};

NamePartBound name_part_bound(const NameForms& license, const NameForms& row) {
    const std::size_t shorter = std::min(license.points.size(), row.points.size());
    const std::size_t shared = shared_bound(license.counts, license.points.size(), row.counts, row.points.size());
    NamePartBound bound;
    if (shared == shorter && license.points.size() == row.points.size() && license.normalized == row.normalized) {
        bound.part = 0.6f;
        bound.equal = true;
        return bound;
    }
    bound.containable = shared == shorter;
    if (license.stripped == row.stripped && license.stripped.size() >= 4) {
        bound.bonus = 0.5f;
    } else if (shared_bound(license.stripped_counts, license.stripped_length, row.stripped_counts, row.stripped_length) ==
               std::min(license.stripped_length, row.stripped_length)) {
        bound.bonus = 0.35f;  // one stripped name may contain the other
    }
    bound.similarity = similarity_part(similarity_bound(license, row, shared));
    bound.part = std::max(bound.containable ? 0.4f : 0.0f, bound.similarity + bound.bonus);
    return bound;
}

}  // namespace

float ilok_match_score(const IlokLicense& license, const PluginRow& row) {
    const float name = name_part(name_forms(license.name), name_forms(row.name));
    return final_score(name, company_part(license.publisher, ilok_company_key(license.publisher),
                                          !row.manufacturer.empty(), ilok_company_key(row.manufacturer)));
}

void write_best_match_lines(const IlokLicense& license, const PluginRow& row, float score) {
    log_stderr(fmt::format("[BEST] '{}' (iLok) best match is '{}' (plugin) with score {:.2f} (threshold: 0.13)",
                           license.name, row.name, score));
    if (score > kIlokCloseMatchFloor && !(score > kIlokMatchThreshold)) {
        log_stderr(fmt::format("  -> CLOSE MATCH: Score {:.2f} is just below threshold!", score));
    }
}

struct IlokMatcher::Target {
    std::size_t row = 0;    // the first row with this name and manufacturer
    std::size_t maker = 0;  // index into maker_keys_
    NameForms name;
};

IlokMatcher::IlokMatcher(const std::vector<PluginRow>& rows) {
    // Rows that share name and manufacturer score alike, and only the first of them can win.
    std::unordered_map<std::string, std::size_t> maker_index;
    std::unordered_set<std::string> seen;  // the name's length, ":", the name and the manufacturer
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PluginRow& row = rows[i];
        if (!seen.insert(std::to_string(row.name.size()) + ':' + row.name + row.manufacturer).second) continue;
        auto [maker, fresh] = maker_index.try_emplace(row.manufacturer, maker_keys_.size());
        if (fresh) {
            maker_keys_.push_back(ilok_company_key(row.manufacturer));
            maker_named_.push_back(!row.manufacturer.empty());
        }
        Target target{i, maker->second, name_forms(row.name)};
        targets_by_name_[target.name.normalized].push_back(targets_.size());
        targets_by_stripped_[target.name.stripped].push_back(targets_.size());
        if (fresh) targets_of_maker_.emplace_back();
        targets_of_maker_[maker->second].push_back(targets_.size());
        targets_.push_back(std::move(target));
    }
}

IlokMatcher::~IlokMatcher() = default;

IlokMatcher::CompanyParts IlokMatcher::company_parts(std::string_view publisher) const {
    const std::string key = ilok_company_key(publisher);
    CompanyParts parts(maker_keys_.size());
    for (std::size_t m = 0; m < maker_keys_.size(); ++m) {
        parts[m] = company_part(publisher, key, maker_named_[m], maker_keys_[m]);
    }
    return parts;
}

std::optional<IlokBestRow> IlokMatcher::best_row(const IlokLicense& license, const CompanyParts& companies) const {
    const NameForms name = name_forms(license.name);
    std::optional<std::size_t> best;  // index into targets_
    float best_score = 0.0f;
    // Whether a target scoring `score` would be chosen over the best so far: a higher score,
    // or an equal one of an earlier row. A score of 0 is never chosen. Once a target cannot
    // win it never can: the best only gets better.
    auto would_win = [&](std::size_t t, float score) {
        if (score > best_score) return true;
        return best && score == best_score && targets_[t].row < targets_[*best].row;
    };
    auto bound_of = [&](std::size_t t) { return name_part_bound(name, targets_[t].name); };
    std::vector<unsigned char> scored(targets_.size(), 0);
    // Scores a target in full unless one of the bounds, from the cheapest up, shows that it
    // cannot win.
    auto score_target = [&](std::size_t t, const NamePartBound* known = nullptr) {
        if (scored[t]) return;
        scored[t] = 1;
        const Target& target = targets_[t];
        const CompanyPart company = companies[target.maker];
        if (!known && !would_win(t, final_score(kHighestNamePart, company))) return;
        const NamePartBound bound = known ? *known : bound_of(t);
        if (!would_win(t, final_score(bound.part, company))) return;
        // The substring searches only where the character counts leave them possible.
        float part;
        if (bound.equal) {
            part = 0.6f;
        } else if (bound.containable && contains_either(name.normalized, target.name.normalized)) {
            part = 0.4f;
        } else {
            const float bonus = bound.bonus == 0.35f ? stripped_bonus(name, target.name) : bound.bonus;
            if (!would_win(t, final_score(bound.similarity + bonus, company))) return;
            part = similarity_part(fast_jaro_winkler(name, target.name)) + bonus;
        }
        const float score = final_score(part, company);
        if (!would_win(t, score)) return;
        best = t;
        best_score = score;
    };
    auto score_listed = [&](const auto& index, const std::string& key) {
        if (auto found = index.find(key); found != index.end()) {
            for (std::size_t t : found->second) score_target(t);
        }
    };

    // The likely winners first: the same name, the same name without version markers, the
    // same company. With a good best from them, the sweep below passes over nearly every other
    // target on the company bound alone.
    score_listed(targets_by_name_, name.normalized);
    score_listed(targets_by_stripped_, name.stripped);
    for (std::size_t m = 0; m < companies.size(); ++m) {
        if (companies[m].bonus > 0.0f) {
            for (std::size_t t : targets_of_maker_[m]) score_target(t);
        }
    }
    if (best) {
        for (std::size_t t = 0; t < targets_.size(); ++t) score_target(t);
    } else {
        // Nothing alike by name or company: the targets with the highest bounds are scored
        // first, so that the best is found early and the sweep passes over the rest.
        std::vector<NamePartBound> bounds(targets_.size());
        std::vector<float> score_bounds(targets_.size());
        std::vector<std::size_t> order(targets_.size());
        for (std::size_t t = 0; t < targets_.size(); ++t) {
            bounds[t] = bound_of(t);
            score_bounds[t] = final_score(bounds[t].part, companies[targets_[t].maker]);
            order[t] = t;
        }
        const auto first = static_cast<std::ptrdiff_t>(std::min(kScoredFirst, order.size()));
        std::partial_sort(order.begin(), order.begin() + first, order.end(), [&](std::size_t a, std::size_t b) {
            return score_bounds[a] > score_bounds[b] || (score_bounds[a] == score_bounds[b] && a < b);
        });
        for (std::ptrdiff_t k = 0; k < first; ++k) {
            const std::size_t t = order[static_cast<std::size_t>(k)];
            score_target(t, &bounds[t]);
        }
        for (std::size_t t = 0; t < targets_.size(); ++t) {
            if (would_win(t, score_bounds[t])) score_target(t, &bounds[t]);
        }
    }

    if (!best) return std::nullopt;
    return IlokBestRow{targets_[*best].row, best_score};
}

}  // namespace vosterly
