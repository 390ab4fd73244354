#pragma once
// Stand-in for the system message box. A program with windows installs a service that shows a
// dialog; without one, messages go to stderr and the default answer is taken.

#include <string>

namespace platform {

enum class MessageBoxButtons { Ok, YesNo, YesNoCancel };
enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxAnswer { Ok, Yes, No, Cancel };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::None;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual MessageBoxAnswer show(const MessageBoxRequest& request) = 0;
};

// Shows the message through the installed service (UI thread only).
MessageBoxAnswer showMessageBox(const MessageBoxRequest& request);

// Installs a service (not owned; it must outlive its use); nullptr restores the stderr one.
// Returns the service that was installed before.
MessageBoxService* setMessageBoxService(MessageBoxService* service);

}  // namespace platform
