// The heartbeat's number grammar against a plainly written model.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/exchange.h"
#include "text/common.h"

namespace {

// The model: strip white space one character at a time from both ends,
// then an optional sign and at least one digit, value kept in 128 bits.
bool modelFresh(std::string_view text, int64_t now) {
  while (!text.empty() && winhook::whiteSpaceAt(text, 0))
    text.remove_prefix(winhook::whiteSpaceAt(text, 0));
  while (size_t n = winhook::whiteSpaceBefore(text, text.size())) text.remove_suffix(n);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > (static_cast<__int128>(1) << 64)) return false;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return false;
  return static_cast<__int128>(now) - value <= 6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int64_t now;
  __builtin_memcpy(&now, data, 8);
  std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
  if (winhook::heartbeatFresh(text, now) != modelFresh(text, now)) std::abort();
  return 0;
}
