/*
 * Looks the known type up first; when there is none, nothing conforms.
 */
#include "platform/content_types.hpp"

namespace chorvale::platform {

bool ContentTypes::conforms(const ContentType& type, KnownType base) const {
  auto b = known(base);
  return b && conforms(type, *b);
}

}  // namespace chorvale::platform
