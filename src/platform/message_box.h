// The platform's message box: a short text with a caption, an icon and
// buttons, shown modally with no owner window.
#pragma once

#include <memory>
#include <string>

namespace parlevox {

enum class MessageBoxIcon { kError, kWarning, kQuestion, kInformation };
// kYesNo has Yes as its default button, kYesNoDefaultNo has No.
enum class MessageBoxButtons { kOk, kYesNo, kYesNoDefaultNo };
enum class MessageBoxAnswer { kOk, kYes, kNo };

class Prompt {
 public:
  virtual ~Prompt() = default;
  // Blocks until the user answers. Closing the box counts as OK for an OK box
  // and as No for a Yes/No box.
  virtual MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                                MessageBoxButtons buttons) = 0;
  // The same with details under the text, smaller (a message dialog's
  // secondary text); a box that has no place for them shows them after an
  // empty line.
  virtual MessageBoxAnswer ShowWithDetails(const std::string& text, const std::string& details,
                                           const std::string& caption, MessageBoxIcon icon, MessageBoxButtons buttons) {
    return Show(details.empty() ? text : text + "\n\n" + details, caption, icon, buttons);
  }
};

// The answer given when nobody can be asked: OK for an OK box, else No.
inline MessageBoxAnswer DefaultAnswer(MessageBoxButtons buttons) {
  return buttons == MessageBoxButtons::kOk ? MessageBoxAnswer::kOk : MessageBoxAnswer::kNo;
}

// A GTK message dialog when a display is available to the calling thread.
// Otherwise "caption: text" (and the details on the lines after it) goes to
// stderr and, when standard input is a terminal, the question is asked there (see AskOnTerminal), else the default
// answer is given; either way with a line in the run log. Use from the
// program's first thread.
Prompt& SystemPrompt();

// The same boxes made modal to a window of the window library, shown over
// it: owner_window is a GtkWindow*, opaque to the core. The window must
// outlive the prompt. Use from the window's thread.
std::unique_ptr<Prompt> OwnedPrompt(void* owner_window);

}  // namespace parlevox
