/*
 * Keeps an object's members in a vector sorted bytewise by key, with each key at most once. Every
 * lookup is a binary search through lower_bound. Each insert goes in at the lower_bound position,
 * so the order holds without sorting again. from_members is the only path that takes members in
 * any order: it sorts them and removes duplicate keys, keeping the last one.
 */
#include <algorithm>
#include <stdexcept>

#include "platform/json/json.hpp"

namespace json {

namespace {

bool key_less(const Object::value_type& a, const Object::value_type& b) { return a.first < b.first; }

}  // namespace

// Goes through emplace, so of two members with one key the first is kept; from_members keeps the
// last instead.
Object::Object(std::initializer_list<value_type> members) {
  members_.reserve(members.size());
  for (const value_type& m : members) emplace(m.first, m.second);
}

Object Object::from_members(Members members) {
  Object out;
  out.members_ = std::move(members);
  Members& m = out.members_;
  // Texts written by this system, and most others, are in key order already.
  bool ordered = true;
  // Requires strictly increasing keys, so any duplicate also sends the members to the sort.
  for (std::size_t i = 1; i < m.size() && ordered; ++i) ordered = m[i - 1].first < m[i].first;
  if (ordered) return out;
  // A stable sort keeps the input order within each key. For example, b1, a2, b3 sorts to a2, b1,
  // b3, and the loop below keeps a2 and b3.
  std::stable_sort(m.begin(), m.end(), key_less);
  // Of each run of one key, the last member (written last) wins.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    // Skips a member when the next one has the same key, so only the last member of each run
    // survives.
    if (i + 1 < m.size() && m[i + 1].first == m[i].first) continue;
    if (kept != i) m[kept] = std::move(m[i]);
    ++kept;
  }
  m.erase(m.begin() + static_cast<std::ptrdiff_t>(kept), m.end());
  return out;
}

Object::iterator Object::lower_bound(std::string_view key) {
  // Compares as string_view, so a lookup never has to build a std::string.
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != members_.end() && it->first == key ? it : members_.end();
}

Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != members_.end() && it->first == key ? it : members_.end();
}

bool Object::contains(std::string_view key) const { return find(key) != members_.end(); }

// Keys are unique, so the count is only 0 or 1.
Object::size_type Object::count(std::string_view key) const { return contains(key) ? 1 : 0; }

Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) throw std::out_of_range("json object has no such key");
  return it->second;
}

const Value& Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == members_.end()) throw std::out_of_range("json object has no such key");
  return it->second;
}

// A missing key gets a null Value at its sorted place; the vector insert may move members, so
// earlier iterators and references can stop being valid.
Value& Object::operator[](std::string_view key) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->first == key) return it->second;
  return members_.emplace(it, std::string(key), Value())->second;
}

std::pair<Object::iterator, bool> Object::emplace(std::string key, Value value) {
  auto it = lower_bound(key);
  // An existing key keeps its value, and the value passed in is discarded.
  if (it != members_.end() && it->first == key) return {it, false};
  return {members_.emplace(it, std::move(key), std::move(value)), true};
}

std::pair<Object::iterator, bool> Object::try_emplace(std::string key, Value value) {
  return emplace(std::move(key), std::move(value));
}

std::pair<Object::iterator, bool> Object::insert(value_type member) {
  return emplace(std::move(member.first), std::move(member.second));
}

std::pair<Object::iterator, bool> Object::insert_or_assign(std::string key, Value value) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
    return {it, false};
  }
  return {members_.emplace(it, std::move(key), std::move(value)), true};
}

Object::size_type Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) return 0;
  members_.erase(it);
  return 1;
}

Object::iterator Object::erase(const_iterator at) { return members_.erase(at); }

// Both sides are sorted with unique keys, so objects that have equal members compare equal
// whatever order the members were inserted in.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

}  // namespace json
