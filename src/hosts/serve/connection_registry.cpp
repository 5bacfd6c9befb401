#include "hosts/serve/connection_registry.hpp"

#include <vector>

namespace vosterly::serve {

ConnectionRegistry::Entry ConnectionRegistry::add(std::weak_ptr<HeldConnection> connection) {
    waiting_.push_back(Slot{std::move(connection), 0, true});
    return std::prev(waiting_.end());
}

void ConnectionRegistry::remove(Entry entry) {
    head_bytes_ -= entry->head_bytes;
    (entry->waiting ? waiting_ : busy_).erase(entry);
}

void ConnectionRegistry::waiting(Entry entry) {
    waiting_.splice(waiting_.end(), entry->waiting ? waiting_ : busy_, entry);
    entry->waiting = true;
}

void ConnectionRegistry::busy(Entry entry) {
    holds_head_bytes(entry, 0);
    if (entry->waiting) busy_.splice(busy_.end(), waiting_, entry);
    entry->waiting = false;
}

void ConnectionRegistry::holds_head_bytes(Entry entry, std::size_t bytes) {
    head_bytes_ = head_bytes_ - entry->head_bytes + bytes;
    entry->head_bytes = bytes;
}

bool ConnectionRegistry::drop_oldest_waiting() {
    if (waiting_.empty()) return false;
    const Entry oldest = waiting_.begin();
    auto connection = oldest->connection.lock();
    if (!connection) {
        remove(oldest);
        return true;
    }
    connection->close_now();  // leaves the registry itself
    return true;
}

void ConnectionRegistry::make_room(std::size_t most_connections, std::size_t most_head_bytes, bool for_new) {
    const std::size_t most = for_new && most_connections > 0 ? most_connections - 1 : most_connections;
    while ((size() > most || head_bytes_ > most_head_bytes) && drop_oldest_waiting()) {
    }
}

void ConnectionRegistry::close_waiting() {
    while (drop_oldest_waiting()) {
    }
}

void ConnectionRegistry::close_all() {
    close_waiting();
    std::vector<std::shared_ptr<HeldConnection>> held;
    for (const Slot& slot : busy_)
        if (auto connection = slot.connection.lock()) held.push_back(std::move(connection));
    for (auto& connection : held) connection->close_now();
    busy_.clear();
    head_bytes_ = 0;
}

}  // namespace vosterly::serve
