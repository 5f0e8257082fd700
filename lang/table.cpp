// The language-file reader and the text table it builds: sorted component lists, one
// level per key component.
#include "lang/table.h"

#include <algorithm>
#include <atomic>
#include <new>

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

// Finds the node of `key` below `slot`, creating the missing steps; null when the key has
// no component at all.
TextNode* PlaceKey(std::unique_ptr<TextNode>& top, std::string_view key) {
  std::unique_ptr<TextNode>* slot = &top;
  TextNode* node = nullptr;
  lang::KeyComponents components(key);
  std::string_view component;
  while (components.Next(component)) {
    while (*slot && Name(**slot) < component) slot = &(*slot)->next;
    if (!*slot || Name(**slot) != component) {
      lang::CheckAllocation();
      auto fresh = std::make_unique<TextNode>();
      fresh->name.assign(component);
      fresh->next = std::move(*slot);
      *slot = std::move(fresh);
    }
    node = slot->get();
    slot = &node->children;
  }
  return node;
}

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
  ReadEntries(source, [&](const Entry& entry) {
    // A key made only of points names no node; its value is read and dropped.
    if (TextNode* node = PlaceKey(top, entry.key)) node->text.append(entry.value);
  });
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
