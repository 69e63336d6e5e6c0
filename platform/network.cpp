#include "platform/network.h"

namespace platform {

uint32_t NetResourceSize(const NetResource& r) {
  uint32_t size = 32;  // four numbers and four pointers of the 32-bit structure
  for (const std::string* text : {&r.localName, &r.remoteName, &r.comment, &r.provider})
    if (!text->empty()) size += static_cast<uint32_t>(text->size()) + 1;
  return size;
}

}  // namespace platform
