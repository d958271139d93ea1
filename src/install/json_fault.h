// Where a text that is no JSON object goes wrong, in words for the user:
// a second walk over the reader's grammar, made only for messages, since
// the reader itself says no more than yes or no.
#ifndef WINHOOK_INSTALL_JSON_FAULT_H_
#define WINHOOK_INSTALL_JSON_FAULT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace winhook::panel {

/// "line L, column C" of text[at] (at most text's end): lines start after
/// each "\n", columns count characters, not bytes, as an editor shows them.
std::string lineAndColumn(std::string_view text, size_t at);

/// Where and why text is no JSON object as json::parseObject reads one
/// ("line L, column C: " and the reason, for the first fault); empty when
/// it is one.
std::string jsonFault(std::string_view text);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_JSON_FAULT_H_
