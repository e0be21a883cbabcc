#pragma once
// One answer from one task to another: a channel of capacity one with a single sender.
//
// The receiver gets the value, or nullopt when the sender was dropped unanswered; the sender
// can tell that the receiver has gone and skip the work of answering.

#include "base/async/channel.hpp"

#include <optional>
#include <utility>

namespace velmora::async {

template <typename T> class OneShotSender {
public:
    OneShotSender() = default;
    explicit OneShotSender(ChannelSender<T> sender)
        : m_sender(std::move(sender))
    {
    }
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;

    // False when the receiver has gone or an answer was already given.
    bool send(T value)
    {
        bool sent = m_sender.try_send(std::move(value));
        m_sender.reset();
        return sent;
    }
    bool receiver_gone() const { return m_sender.receiver_gone(); }

private:
    ChannelSender<T> m_sender;
};

template <typename T> class OneShotReceiver {
public:
    OneShotReceiver() = default;
    explicit OneShotReceiver(ChannelReceiver<T> receiver)
        : m_receiver(std::move(receiver))
    {
    }

    Task<std::optional<T>> receive() { return m_receiver.receive(); }
    std::optional<T> try_receive() { return m_receiver.try_receive(); }

private:
    ChannelReceiver<T> m_receiver;
};

template <typename T> struct OneShotEnds {
    OneShotSender<T> sender;
    OneShotReceiver<T> receiver;
};

template <typename T> OneShotEnds<T> make_one_shot()
{
    auto [sender, receiver] = make_channel<T>(1);
    return OneShotEnds<T> { OneShotSender<T>(std::move(sender)), OneShotReceiver<T>(std::move(receiver)) };
}

} // namespace velmora::async
