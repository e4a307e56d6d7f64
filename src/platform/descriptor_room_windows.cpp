#include "platform/descriptor_room.h"

// Windows counts no sockets against a per-process descriptor limit.
DescriptorRoom RaiseDescriptorRoom(long) {
  return {};
}
