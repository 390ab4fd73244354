#pragma once
// Window messages as Qt events: a message number N travels as the event type QEvent::User + N,
// with both message parameters 0.

#include <QEvent>

#include <cstdint>

inline constexpr std::uint32_t kConfigChangeMessage = 1025;  // the first user message plus one

inline QEvent::Type hostMessageEventType(std::uint32_t message) {
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message));
}

class HostMessageEvent final : public QEvent {
public:
    explicit HostMessageEvent(std::uint32_t message) : QEvent(hostMessageEventType(message)), message_(message) {}
    std::uint32_t message() const { return message_; }

private:
    std::uint32_t message_;
};
