// The frame every fuzz target is written in: a byte reader for the input, checks that
// report a broken promise, and the entry that libFuzzer or the regression replay calls.
//
//   VELMORA_FUZZ_TARGET(FuzzFormat) {
//     fuzz::Input in(data, size);
//     ...
//     VELMORA_FUZZ_CHECK(guardsIntact);
//     return 0;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

// Takes values from the front of the input; an exhausted input gives zeros and empty texts,
// so that every input, however short, is a complete case.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  template <typename T>
  T Integral() {
    T value{};
    unsigned char bytes[sizeof(T)] = {};
    for (auto& b : bytes) b = Byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // A number from low to high (both included).
  std::uint32_t InRange(std::uint32_t low, std::uint32_t high) {
    const std::uint32_t span = high - low + 1;
    return span == 0 ? Integral<std::uint32_t>() : low + Integral<std::uint16_t>() % span;
  }

  bool Flag() { return Byte() & 1; }

  // Bytes up to the next NUL (dropped) or the end, at most `limit` of them.
  std::string Text(std::size_t limit) {
    std::string text;
    while (at_ < size_ && text.size() < limit) {
      const char c = static_cast<char>(data_[at_++]);
      if (c == '\0') break;
      text += c;
    }
    return text;
  }

  std::vector<char> Rest() {
    std::vector<char> rest(data_ + at_, data_ + size_);
    at_ = size_;
    return rest;
  }

  std::size_t Left() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A buffer of `capacity` bytes between two guard zones, so that a write past either end
// is seen even where the sanitizer's red zones would not catch it (inside one allocation).
class GuardedBuffer {
 public:
  static constexpr std::size_t Guard = 16;
  static constexpr char GuardByte = '\x5A';

  GuardedBuffer(std::size_t capacity, char fill)
      : bytes_(capacity + 2 * Guard, GuardByte), capacity_(capacity) {
    std::memset(bytes_.data() + Guard, fill, capacity);
  }
  char* data() { return bytes_.data() + Guard; }
  std::size_t size() const { return capacity_; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < Guard; ++i)
      if (bytes_[i] != GuardByte || bytes_[Guard + capacity_ + i] != GuardByte) return false;
    return true;
  }

 private:
  std::vector<char> bytes_;
  std::size_t capacity_;
};

// A broken promise of the code under test. Under libFuzzer it aborts, so the input is kept
// as a crash; in the regression replay it is recorded and the replay goes on.
void Fail(const char* condition, const char* file, int line);
// Set when the replay should record instead of abort; gives the first failure's text.
void RecordFailures(bool record);
const std::string& FirstFailure();
void ClearFailures();

}  // namespace fuzz

#define VELMORA_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))

#ifdef VELMORA_LIBFUZZER
#define VELMORA_FUZZ_TARGET(name)                                                       \
  int name(const std::uint8_t* data, std::size_t size);                                 \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {  \
    return name(data, size);                                                            \
  }                                                                                     \
  int name(const std::uint8_t* data, std::size_t size)
#else
#define VELMORA_FUZZ_TARGET(name) int name(const std::uint8_t* data, std::size_t size)
#endif
