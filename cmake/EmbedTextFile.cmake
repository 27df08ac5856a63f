# Writes OUT, a C++ file whose function NS::FN() returns the bytes of IN.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.
#include <string_view>
namespace {
const unsigned char kData[] = {
${body}0x00};
}
namespace ${NS} {
std::string_view ${FN}() { return std::string_view(reinterpret_cast<const char*>(kData), ${size}); }
}
")
file(RENAME "${OUT}.tmp" "${OUT}")
