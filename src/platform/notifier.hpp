#pragma once
// Desktop notifications.

#include <string>

namespace velmora::platform {

class Notifier {
public:
    virtual ~Notifier() = default;

    // Any thread, queued: shows a notification; `body` is plain text (the host escapes it for
    // servers that read markup). A notification that cannot be shown is logged and dropped.
    virtual void notify(std::string title, std::string body) = 0;
};

} // namespace velmora::platform
