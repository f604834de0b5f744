#include "startup/refusal_messages.h"

#include <cstdio>

namespace parlevox {

void ShowIncompatibleSystemMessage() {
  std::fputs(
      "An error occurred while installing Zelvan.Parlevox\n"
      "Zelvan.Parlevox cannot be installed.\n\nThis software is not compatible with your operating system. "
      "Zelvan.Parlevox is compatible with Windows 7, Windows 8 and Windows 10.\n",
      stderr);
}

}  // namespace parlevox
