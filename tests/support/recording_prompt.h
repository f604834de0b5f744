// A message box that the test answers: every box gets the one answer given,
// and each box shown is kept in order.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace parlevox::testing {

struct ShownBox {
  std::string text;
  std::string details;  // the secondary text under it; empty for a plain box
  std::string caption;
  MessageBoxIcon icon;
  MessageBoxButtons buttons;
};

class RecordingPrompt final : public Prompt {
 public:
  explicit RecordingPrompt(MessageBoxAnswer answer = MessageBoxAnswer::kOk) : answer(answer) {}

  MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                        MessageBoxButtons buttons) override;
  MessageBoxAnswer ShowWithDetails(const std::string& text, const std::string& details, const std::string& caption,
                                   MessageBoxIcon icon, MessageBoxButtons buttons) override;

  MessageBoxAnswer answer;
  std::vector<ShownBox> shown;
};

}  // namespace parlevox::testing
