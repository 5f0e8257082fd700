// The language-file reader and the text table it builds: sorted component lists, one
// level per key component, built in one pass and sorted once.
#include "lang/table.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

namespace lang {
std::atomic<long> allocationsLeft{-1};
}  // namespace lang

using lang::allocationsLeft;

namespace {

std::string_view SkipSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool BeginsWithEnd(std::string_view line) {
  return !line.empty() && line.front() == lang::EndMarker;
}

std::string_view Name(const TextNode& node) { return node.name; }

// Builds a table in one pass over the entries, without walking a list per entry: while the
// file is read, the node for a (list, component) pair is found by hashing and a new node goes
// to the front of its list; once every entry is in, each list is sorted and linked once. The
// table is then the one an insertion into sorted lists would have made.
class TableBuilder {
 public:
  explicit TableBuilder(lang::TextTable& top) : top_(top) {}

  // The node of `key`, with the missing steps made; null when the key has no component.
  TextNode* Place(std::string_view key) {
    TextNode* parent = nullptr;
    lang::KeyComponents components(key);
    std::string_view component;
    while (components.Next(component)) parent = Step(parent, component);
    return parent;
  }

  // Sorts every list of the table by name.
  void Finish() {
    slots_ = {};
    NodeVector<std::unique_ptr<TextNode>*> lists{&top_};
    NodeVector<Sorted> nodes;
    while (!lists.empty()) {
      std::unique_ptr<TextNode>& head = *lists.back();
      lists.pop_back();
      std::size_t count = 0;
      for (const TextNode* node = head.get(); node; node = node->next.get()) ++count;
      // Room first, so that running out of memory never finds a list half taken apart.
      nodes.clear();
      nodes.reserve(count);
      lists.reserve(lists.size() + count);
      for (std::unique_ptr<TextNode> rest = std::move(head); rest;) {
        std::unique_ptr<TextNode> next = std::move(rest->next);
        nodes.push_back({Prefix(Name(*rest)), std::move(rest)});
        rest = std::move(next);
      }
      std::sort(nodes.begin(), nodes.end(), [](const Sorted& a, const Sorted& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return Name(*a.node) < Name(*b.node);
      });
      std::unique_ptr<TextNode>* slot = &head;
      for (auto& [prefix, node] : nodes) {
        *slot = std::move(node);
        if ((*slot)->children) lists.push_back(&(*slot)->children);
        slot = &(*slot)->next;
      }
    }
  }

 private:
  template <typename T>
  using NodeVector = std::vector<T, lang::TableAllocator<T>>;

  // A node to be sorted, with the first bytes of its name as one number, so that most
  // comparisons are settled without reaching the node. Names hold no NUL, so the zeros that
  // fill a short name's number sort it before every longer name with the same start.
  struct Sorted {
    std::uint64_t prefix;
    std::unique_ptr<TextNode> node;
  };

  static std::uint64_t Prefix(std::string_view name) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < sizeof prefix; ++i)
      prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return prefix;
  }

  // One made node in the open-addressed set of all of them; empty while `node` is null.
  struct Slot {
    std::size_t hash = 0;
    const TextNode* parent = nullptr;  // null for the top-level list
    TextNode* node = nullptr;
  };

  static std::size_t Hash(const TextNode* parent, std::string_view name) {
    return std::hash<std::string_view>{}(name) ^
           (std::hash<const void*>{}(parent) * 0x9E3779B97F4A7C15ull);
  }

  // The slot where (parent, name) is, or the empty one where it would go.
  Slot& Find(std::size_t hash, const TextNode* parent, std::string_view name) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (!slot.node ||
          (slot.hash == hash && slot.parent == parent && Name(*slot.node) == name))
        return slot;
    }
  }

  // Kept at most half full, so that a search always meets an empty slot soon.
  void MakeRoom() {
    if (2 * (used_ + 1) <= slots_.size()) return;
    NodeVector<Slot> old(std::max<std::size_t>(2 * slots_.size(), 64));
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.node) Find(slot.hash, slot.parent, Name(*slot.node)) = slot;
  }

  TextNode* Step(TextNode* parent, std::string_view component) {
    MakeRoom();
    const std::size_t hash = Hash(parent, component);
    Slot& slot = Find(hash, parent, component);
    if (slot.node) return slot.node;
    std::unique_ptr<TextNode>& head = parent ? parent->children : top_;
    lang::CheckAllocation();
    auto fresh = std::make_unique<TextNode>();
    fresh->name.assign(component);
    slot = {hash, parent, fresh.get()};
    ++used_;
    fresh->next = std::move(head);
    head = std::move(fresh);
    return slot.node;
  }

  lang::TextTable& top_;
  NodeVector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace

TextNode::~TextNode() {
  // Siblings go one at a time so that a long list does not recurse once per node.
  std::unique_ptr<TextNode> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

namespace lang {

void CheckAllocation() {
  long left = allocationsLeft.load(std::memory_order_relaxed);
  if (left < 0) return;
  if (left == 0) throw std::bad_alloc();
  allocationsLeft.store(left - 1, std::memory_order_relaxed);
}

bool KeyComponents::Next(std::string_view& component) {
  while (!rest_.empty()) {
    const std::size_t dot = rest_.find('.');
    const std::string_view part = rest_.substr(0, dot);
    rest_ = dot == std::string_view::npos ? std::string_view{} : rest_.substr(dot + 1);
    if (!part.empty()) {
      component = part.substr(0, ComponentCapacity);
      return true;
    }
  }
  return false;
}

std::string NormalKey(std::string_view key) {
  std::string normal;
  KeyComponents components(key);
  std::string_view component;
  while (components.Next(component)) {
    if (!normal.empty()) normal += '.';
    normal += component;
  }
  return normal;
}

void ReadEntries(LineSource& source, const std::function<void(const Entry&)>& store) {
  unsigned lineNumber = 0;
  auto nextLine = [&] {
    ++lineNumber;
    const std::string_view line = source.Next();
    return line.substr(0, std::min(line.size(), LineCapacity));
  };
  TableString key;
  TableString value;
  for (;;) {
    const std::string_view line = SkipSpaces(nextLine());
    if (BeginsWithEnd(line)) return;
    if (line.empty() || line.front() == '#') continue;

    const unsigned keyLine = lineNumber;
    const std::size_t space = line.find(' ');
    // The source reuses its buffer for the continuation lines.
    key.assign(line.substr(0, space));
    std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : SkipSpaces(line.substr(space + 1));

    bool unclosed = false;
    if (!rest.empty() && IsQuote(rest.front())) {
      const char quote = rest.front();
      rest.remove_prefix(1);
      const bool oneLine = !rest.empty() && rest.back() == quote;
      if (oneLine) rest.remove_suffix(1);
      value.assign(rest);
      while (!oneLine) {
        value.append("\r\n");
        std::string_view more = nextLine();
        if (BeginsWithEnd(more)) {
          unclosed = true;
          break;
        }
        if (!more.empty() && more.back() == quote) {
          more.remove_suffix(1);
          value.append(more);
          break;
        }
        value.append(more);
      }
    } else {
      value.assign(rest);
    }
    store(Entry{key, value, keyLine, unclosed});
  }
}

TextTable BuildTable(LineSource& source) {
  TextTable top;
  TableBuilder builder(top);
  ReadEntries(source, [&](const Entry& entry) {
    // A key made only of points names no node; its value is read and dropped.
    if (TextNode* node = builder.Place(entry.key)) node->text.append(entry.value);
  });
  builder.Finish();
  return top;
}

const TextNode* FindText(LangHandle table, std::string_view key) {
  const TextNode* list = table;
  const TextNode* found = nullptr;
  KeyComponents components(key);
  std::string_view component;
  while (components.Next(component)) {
    const TextNode* node = list;
    while (node && Name(*node) < component) node = node->next.get();
    if (!node || Name(*node) != component) return nullptr;
    found = node;
    list = node->children.get();
  }
  return found;
}

}  // namespace lang
