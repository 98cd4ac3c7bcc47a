// platform/json/object — a JSON object: its members in one block, in ascending byte order of
// the key, one member per key.
//
// It reads like a std::map from key to Value (find, operator[], emplace, try_emplace,
// insert_or_assign, erase, iteration in key order) but keeps its members in a sorted vector:
// a parsed object is one allocation instead of one per member, and freeing a large document
// frees a few blocks. An insertion moves the members after it, and any insertion or erasure
// invalidates iterators and references into the object.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

struct Value;

class Object {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using Members = std::vector<value_type>;
  using iterator = Members::iterator;
  using const_iterator = Members::const_iterator;
  using size_type = std::size_t;

  Object() = default;
  // Members in any order; of two with one key the first is kept, as std::map does.
  Object(std::initializer_list<value_type> members);
  // Members in any order; of two with one key the LAST is kept (a JSON text's rule).
  static Object from_members(Members members);

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const;
  const_iterator cend() const;
  bool empty() const;
  size_type size() const;
  void clear();
  void reserve(size_type n);

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  // The first member whose key is not below `key`.
  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  bool contains(std::string_view key) const;
  size_type count(std::string_view key) const;
  // The member's value; std::out_of_range when there is none.
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;
  // The member's value, made null first when there is none.
  Value& operator[](std::string_view key);

  // Adds the member unless the key is present; returns where it is and whether it was added.
  std::pair<iterator, bool> emplace(std::string key, Value value);
  std::pair<iterator, bool> try_emplace(std::string key, Value value);
  std::pair<iterator, bool> insert(value_type member);
  // Adds the member or replaces the value of the present one; true when added.
  std::pair<iterator, bool> insert_or_assign(std::string key, Value value);
  size_type erase(std::string_view key);
  iterator erase(const_iterator at);

  bool operator==(const Object& other) const;

 private:
  Members members_;
};

}  // namespace json
