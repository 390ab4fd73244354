/*
 * Sends each request through one global service pointer, which starts at a built-in service that
 * prints to stderr and answers at once. The pointer has no lock, so installing and showing must
 * not overlap across threads.
 */
#include "platform/MessageBox.h"

#include <iostream>

namespace platform {
namespace {

class StderrMessageBox final : public MessageBoxService {
public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override {
        std::cerr << (request.caption.empty() ? std::string() : request.caption + ": ") << request.text << '\n';
        switch (request.buttons) {
        case MessageBoxButtons::Ok: return MessageBoxAnswer::Ok;
        // With nobody to ask, a question gets the answer that declines.
        case MessageBoxButtons::YesNo: return MessageBoxAnswer::No;
        case MessageBoxButtons::YesNoCancel: return MessageBoxAnswer::Cancel;
        }
        return MessageBoxAnswer::Ok;
    }
};

StderrMessageBox stderrService;
MessageBoxService* installed = &stderrService;

}  // namespace

MessageBoxAnswer showMessageBox(const MessageBoxRequest& request) { return installed->show(request); }

MessageBoxService* setMessageBoxService(MessageBoxService* service) {
    MessageBoxService* previous = installed;
    // Keeps the pointer non-null, which showMessageBox relies on.
    installed = service != nullptr ? service : &stderrService;
    return previous;
}

}  // namespace platform
