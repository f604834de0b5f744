/*
 * Shows the start-up refusals as error boxes with localized texts. The overloads without a
 * parameter pass SystemPrompt() to those taking a Prompt, which hold the actual logic and can work
 * with another prompt.
 */
#include "startup/refusal_messages.h"

#include "system/localized_text.h"

namespace parlevox {
namespace {

// These numbers are the identifiers passed to LocalizedText; the help link is looked up the same
// way as the texts.
constexpr int kIncompatibleSystemText = 8;
constexpr int kOutdatedWindows7Text = 9;
constexpr int kOutdatedWindows7HelpLink = 10;
constexpr int kInstallErrorCaption = 14;

}  // namespace

void ShowIncompatibleSystemMessage() { ShowIncompatibleSystemMessage(SystemPrompt()); }

void ShowIncompatibleSystemMessage(Prompt& prompt) {
  prompt.Show(LocalizedText(kIncompatibleSystemText), LocalizedText(kInstallErrorCaption), MessageBoxIcon::kError,
              MessageBoxButtons::kOk);
}

void ShowOutdatedWindows7Message() { ShowOutdatedWindows7Message(SystemPrompt()); }

void ShowOutdatedWindows7Message(Prompt& prompt) {
  const MessageBoxAnswer answer = prompt.Show(LocalizedText(kOutdatedWindows7Text), LocalizedText(kInstallErrorCaption),
                                              MessageBoxIcon::kError, MessageBoxButtons::kOk);
  // An answer other than OK ends the message without opening the link.
  if (answer == MessageBoxAnswer::kOk) OpenLink(LocalizedText(kOutdatedWindows7HelpLink));
}

}  // namespace parlevox
