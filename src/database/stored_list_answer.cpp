/*
 * Streams the listed plug-in rows into a single JSON scan result. The writer opens with the head
 * and '[', then appends each row as plugin_to_json writes it, with a comma between rows. It closes
 * with ']' and the tail of an empty ScanResult. The listed count only sizes the string in advance.
 */
#include "database/stored_list_answer.hpp"

#include <utility>

#include "database/plugin_json.hpp"

namespace vosterly {
namespace {

// The stored-list answer, written a row at a time: begin, add each row, end.
class StoredListWriter {
public:
    explicit StoredListWriter(std::size_t rows) {
        answer_.json.reserve(64 + kPluginJsonSizeHint * rows);
        answer_.json += scan_result_json_head();
        answer_.json += '[';
    }
    void add(PluginRow&& row) {
        // The post-increment makes the first row skip the comma, and count ends as the number of
        // rows added.
        if (answer_.count++ > 0) answer_.json += ',';
        plugin_to_json(plugin_from_row(std::move(row)), answer_.json);
    }
    StoredListAnswer end() && {
        answer_.json += ']';
        append_scan_result_tail(ScanResult{}, answer_.json);
        return std::move(answer_);
    }

private:
    StoredListAnswer answer_;
};

}  // namespace

std::expected<StoredListAnswer, std::string> stored_list_answer(DbGuard& db,
                                                                const std::function<void(const PluginRow&)>& also) {
    StoredListWriter writer(listed_count(db));
    auto read = for_each_listed_row(db, [&](PluginRow&& row) {
        if (also) also(row);
        writer.add(std::move(row));
    });
    // On a failed read the partly written text is dropped with the writer.
    if (!read) return std::unexpected(read.error());
    return std::move(writer).end();
}

std::expected<StoredListAnswer, std::string> stored_list_answer(DbGuard& db) { return stored_list_answer(db, nullptr); }

std::expected<StoredListAnswer, std::string> stored_list_answer() {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return stored_list_answer(*guard);
}

}  // namespace vosterly
