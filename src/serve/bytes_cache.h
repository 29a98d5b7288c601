#pragma once
// Built files kept for the next request that asks for them, the least
// recently used given up first once they pass a number of bytes: a library
// of thousands of entries has far more files than a server should hold,
// and any of them can be built again.
//
// Not thread-safe: the server answers its routes on one thread.

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace litvis {

template <typename Key>
class BytesCache {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  explicit BytesCache(std::size_t limit) : limit_(limit) {}

  // The file kept for `key` (null when it could not be built: that is
  // kept too); nothing when it is not kept.
  std::optional<Bytes> Find(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // Now the most recently used.
    order_.splice(order_.end(), order_, found->second);
    return found->second->second;
  }

  void Keep(const Key& key, Bytes bytes) {
    if (const auto found = index_.find(key); found != index_.end()) {
      held_ -= Size(found->second->second);
      order_.erase(found->second);
      index_.erase(found);
    }
    held_ += Size(bytes);
    order_.emplace_back(key, std::move(bytes));
    index_.emplace(key, std::prev(order_.end()));
    // The newest stays even when it alone is over the limit: it is being
    // sent now, and a response holds it anyway.
    while (held_ > limit_ && order_.size() > 1) {
      held_ -= Size(order_.front().second);
      index_.erase(order_.front().first);
      order_.pop_front();
    }
  }

  std::size_t HeldBytes() const { return held_; }
  std::size_t Count() const { return order_.size(); }

 private:
  // What keeping it costs beside its bytes: the key and the list's node.
  static std::size_t Size(const Bytes& bytes) { return (bytes ? bytes->size() : 0) + 64; }

  std::size_t limit_;
  std::size_t held_ = 0;
  std::list<std::pair<Key, Bytes>> order_;  // least recently used first
  std::map<Key, typename std::list<std::pair<Key, Bytes>>::iterator> index_;
};

}  // namespace litvis
