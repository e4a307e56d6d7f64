#include "app/process_priority.h"

#include "platform/priority.h"

namespace {

// The priority class a level names; any other level is taken as a class value itself.
unsigned ClassFor(int level) {
  switch (level) {
    case 0:
      return kHighPriorityClass;
    case 1:
      return kAboveNormalPriorityClass;
    case 2:
      return kRealtimePriorityClass;
    case 3:
      return kNormalPriorityClass;
    case 4:
      return kBelowNormalPriorityClass;
    case 5:
      return kIdlePriorityClass;
    default:
      return static_cast<unsigned>(level);
  }
}

}  // namespace

int SetProcessPriority(std::optional<int> processId, std::optional<int> level) {
  return SetPriorityClassOf(processId, ClassFor(level.value_or(0))) ? 1 : 0;
}
