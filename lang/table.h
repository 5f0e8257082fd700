// The text table of one loaded language file: sorted lists of key components, a tree by
// key path, and the reader that turns the lines of a file into entries.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lang/language.h"

namespace lang {

inline constexpr std::size_t LineCapacity = 1024;
inline constexpr std::size_t ComponentCapacity = 64;
inline constexpr char EndMarker = 26;  // Ctrl-Z

// Every block the loading takes from the heap passes this check first, so that a test can
// make memory run out at a chosen allocation. Throws std::bad_alloc then.
void CheckAllocation();

template <typename T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(std::size_t n) {
    CheckAllocation();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
  friend bool operator==(const TableAllocator&, const TableAllocator&) = default;
};
using TableString = std::basic_string<char, std::char_traits<char>, TableAllocator<char>>;

}  // namespace lang

struct TextNode {
  lang::TableString name;  // one key component, at most 64 characters
  std::unique_ptr<TextNode> next;
  std::unique_ptr<TextNode> children;
  lang::TableString text;  // the concatenation of every value given for the key

  TextNode() = default;
  TextNode(const TextNode&) = delete;
  TextNode& operator=(const TextNode&) = delete;
  ~TextNode();
};

namespace lang {

// The components of a key from left to right: each cut to 64 characters; empty components
// (a leading, trailing or doubled ".") are passed over.
class KeyComponents {
 public:
  explicit KeyComponents(std::string_view key) : rest_(key) {}
  // False when no component is left.
  bool Next(std::string_view& component);

 private:
  std::string_view rest_;
};

// The key as the table sees it: its components joined by ".".
std::string NormalKey(std::string_view key);

// The lines of a file as ReadLine gives them: CR dropped, without the LF, the end marker
// alone once the file is exhausted. A view stays valid until the next call.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual std::string_view Next() = 0;
};

struct Entry {
  std::string_view key;
  const TableString& value;
  unsigned line;        // where the entry's key stands, counting from 1
  bool unclosed;        // a quoted value that met the end marker instead of its quote
};

// Classifies the lines of `source` and hands every entry to `store`, continuation lines of
// quoted values already joined with CR LF. Lines are cut at LineCapacity characters.
void ReadEntries(LineSource& source, const std::function<void(const Entry&)>& store);

// Owns a table through the first node of its top-level list; null when the file held no entry.
using TextTable = std::unique_ptr<TextNode>;

// Builds the table of every entry of `source`. Throws std::bad_alloc when memory runs out;
// what was built so far is freed.
TextTable BuildTable(LineSource& source);

// The node of `key`, or null when the key is missing.
const TextNode* FindText(LangHandle table, std::string_view key);

}  // namespace lang
