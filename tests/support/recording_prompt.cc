/*
 * Sends both kinds of box through ShowWithDetails, which appends the arguments to shown and
 * returns the answer field as it stands at that moment, so a test can change it between boxes.
 */
#include "support/recording_prompt.h"

namespace parlevox::testing {

MessageBoxAnswer RecordingPrompt::Show(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                                       MessageBoxButtons buttons) {
  return ShowWithDetails(text, {}, caption, icon, buttons);
}

MessageBoxAnswer RecordingPrompt::ShowWithDetails(const std::string& text, const std::string& details,
                                                  const std::string& caption, MessageBoxIcon icon,
                                                  MessageBoxButtons buttons) {
  shown.push_back({text, details, caption, icon, buttons});
  return answer;
}

}  // namespace parlevox::testing
