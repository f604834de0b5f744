// What the wizard's rules show of an installation's progress: the window's
// progress page, or the terminal's progress line.
#pragma once

#include <cstdint>
#include <string>

namespace parlevox {

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // The moving marquee on (only over a bar already shown) or back to the determinate bar.
  virtual void SetMarquee(bool on) = 0;
  // The determinate bar at value, within the range.
  virtual void SetPosition(std::int32_t value) = 0;
  virtual void SetRange(std::int32_t minimum, std::int32_t maximum) = 0;
  // No bar at all (after an error).
  virtual void HideBar() = 0;
  // A short line about the progress ("The server is busy; ..."); empty: none.
  virtual void ShowNotice(const std::string& text) = 0;
};

}  // namespace parlevox
