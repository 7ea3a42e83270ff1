// Appending to a list only what it does not hold yet, in linear expected time: a hash set of the
// held values answers "seen before?" instead of a scan of the list, which made long filter lists
// quadratic.
#pragma once

#include <unordered_set>
#include <vector>

namespace zarvo::search {

template <class T, class Hash = std::hash<T>>
class DistinctAppender {
 public:
  // Appends to `list`, which must outlive this appender and change only through it. The values
  // already in it count as held; a duplicate among them stays where it is.
  explicit DistinctAppender(std::vector<T>& list) : list_(list), held_(list.begin(), list.end()) {}

  bool holds(const T& value) const { return held_.contains(value); }

  // Appends `value` unless an equal value is held; returns whether it was appended.
  bool push(const T& value) {
    if (!held_.insert(value).second) return false;
    list_.push_back(value);
    return true;
  }

  std::size_t size() const { return list_.size(); }

 private:
  std::vector<T>& list_;
  std::unordered_set<T, Hash> held_;
};

}  // namespace zarvo::search
