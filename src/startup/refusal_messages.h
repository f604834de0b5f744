// The messages of the start-up refusals, in the process language.
#pragma once

#include "platform/message_box.h"

namespace parlevox {

// Tells the user that the operating system is too old for the product: text 8
// with caption 14, error icon, OK button.
void ShowIncompatibleSystemMessage();  // through SystemPrompt()
void ShowIncompatibleSystemMessage(Prompt& prompt);

// Tells the user that Windows 7 needs updates: text 9 with caption 14, error
// icon, OK button; an OK answer opens the help link of text 10.
void ShowOutdatedWindows7Message();  // through SystemPrompt()
void ShowOutdatedWindows7Message(Prompt& prompt);

}  // namespace parlevox
