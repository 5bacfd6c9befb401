#include "app_shell/page_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vosterly {
namespace {

// Builds the value as the reader reports it, one event at a time, since the library's own
// ordered objects and filtering reader take time growing with the square of what a page may
// send. Here an object's members are gathered as they come and their keys sorted once at its
// end, and nothing is searched again or copied.
class PageJsonBuilder final : public nlohmann::json_sax<Json> {
public:
    // Room for every level at once: a frame is never moved, nor what it holds so far.
    PageJsonBuilder() { frames_.reserve(static_cast<std::size_t>(max_page_json_depth)); }

    bool null() override { return counted() && add(Json(nullptr)); }
    bool boolean(bool value) override { return counted() && add(Json(value)); }
    bool number_integer(number_integer_t value) override { return counted() && add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return counted() && add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return counted() && add(Json(value)); }
    bool string(string_t& value) override { return counted() && add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return counted() && add(Json::binary(value)); }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& name) override {
        frames_[open_ - 1].members.emplace_back(std::move(name), Json());
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = error.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    bool too_many() const { return too_many_; }
    const std::string& error() const { return error_; }
    Json take() { return std::move(root_); }

private:
    struct Frame {
        bool is_object = false;
        Json::array_t elements;
        std::vector<std::pair<std::string, Json>> members;  // moved, never copied, as they grow

        Json finish() {
            if (!is_object) {
                Json array = Json::array();
                array.get_ref<Json::array_t&>() = std::move(elements);
                return array;
            }
            // A repeated key keeps its first place and takes its last value; the members left
            // are unique, so they go in as they are, without the object's own search.
            const std::vector<bool> dropped = repeated_members();
            Json object = Json::object();
            auto& target = object.get_ref<Json::object_t&>();
            target.reserve(members.size());
            for (std::size_t i = 0; i < members.size(); ++i)
                if (dropped.empty() || !dropped[i]) target.emplace_back(std::move(members[i].first), std::move(members[i].second));
            return object;
        }

        // Marks every later member of a repeated key, after moving its value to the first one;
        // empty when no key repeats. A few keys are compared with each other, many are sorted
        // once instead of searched for each.
        std::vector<bool> repeated_members() {
            constexpr std::size_t few = 8;
            if (members.size() <= few) {
                bool repeats = false;
                for (std::size_t i = 1; i < members.size() && !repeats; ++i)
                    for (std::size_t j = 0; j < i && !repeats; ++j) repeats = members[i].first == members[j].first;
                if (!repeats) return {};
            }
            std::vector<std::size_t> order(members.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [this](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
            std::vector<bool> dropped;
            for (std::size_t run = 0; run < order.size();) {
                std::size_t end = run + 1;
                while (end < order.size() && members[order[end]].first == members[order[run]].first) ++end;
                if (end - run > 1) {
                    if (dropped.empty()) dropped.assign(members.size(), false);
                    members[order[run]].second = std::move(members[order[end - 1]].second);
                    for (std::size_t i = run + 1; i < end; ++i) dropped[order[i]] = true;
                }
                run = end;
            }
            return dropped;
        }
    };

    bool add(Json value) {
        if (open_ == 0) {
            root_ = std::move(value);
        } else if (Frame& frame = frames_[open_ - 1]; frame.is_object) {
            frame.members.back().second = std::move(value);
        } else {
            frame.elements.push_back(std::move(value));
        }
        return true;
    }

    // Frames are kept when they close, so the next object at that level reuses what its
    // member list has grown to.
    // Every value counts once, when it starts; reading stops at the first past the limit.
    bool counted() {
        if (++values_ <= max_page_json_values) return true;
        too_many_ = true;
        return false;
    }

    bool open(bool is_object) {
        if (!counted()) return false;
        if (open_ >= static_cast<std::size_t>(max_page_json_depth)) {
            too_deep_ = true;
            return false;
        }
        if (open_ == frames_.size()) frames_.emplace_back();
        Frame& frame = frames_[open_++];
        frame.is_object = is_object;
        frame.members.clear();
        frame.elements.clear();
        return true;
    }

    bool close() {
        Json value = frames_[--open_].finish();
        return add(std::move(value));
    }

    std::vector<Frame> frames_;
    std::size_t open_ = 0;  // frames in use: the levels open now
    Json root_;
    std::string error_;
    std::size_t values_ = 0;
    bool too_deep_ = false;
    bool too_many_ = false;
};

}  // namespace

std::expected<Json, std::string> parse_page_json(std::string_view text) {
    PageJsonBuilder builder;
    const bool read = Json::sax_parse(text, &builder);
    if (builder.too_deep())
        return std::unexpected(fmt::format("nested deeper than {} levels of arrays and objects", max_page_json_depth));
    if (builder.too_many()) return std::unexpected(fmt::format("made of more than {} values", max_page_json_values));
    if (!read) return std::unexpected("not JSON: " + builder.error());
    return builder.take();
}

}  // namespace vosterly
