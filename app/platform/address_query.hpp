#pragma once
// Query pairs appended to an address, the one way every screen does it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chorvale::platform {

using QueryPair = std::pair<std::string, std::string>;

// The address's text, then "&" when it already holds a "?" and "?"
// otherwise, then the pairs as key=value joined with "&". Keys are written
// as they are; in values every character but letters, marks, numbers and
// "-", ".", "_", "~" is percent-encoded (a value that is not UTF-8 is written
// as it is). When the result is not a valid address the address comes back
// unchanged.
std::string appendingQuery(std::string_view url, const std::vector<QueryPair>& pairs);

// Whether the text is an absolute address: a scheme, ":", and then only
// characters an address may hold (percent signs before two hexadecimal digits).
bool isValidAddress(std::string_view text);

}  // namespace chorvale::platform
