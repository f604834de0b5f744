// Ctrl+C on the terminal (SIGINT) turned into a call on the main loop of the
// program's first thread, instead of ending the process.
#pragma once

#include <functional>

namespace parlevox {

class InterruptWatch {
 public:
  // While the object lives, each interrupt calls on_interrupt from the
  // default main context's loop; the default handling comes back when it goes.
  explicit InterruptWatch(std::function<void()> on_interrupt);
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

 private:
  std::function<void()> on_interrupt_;
  unsigned int source_ = 0;
};

}  // namespace parlevox
