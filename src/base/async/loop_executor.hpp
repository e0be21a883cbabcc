#pragma once
// The executor of a runtime loop: the loop's own executor, less the outstanding-work property.
//
// Asio lets a task and every operation it waits on count as work of the loop the task runs on,
// and on Windows a loop's shutdown waits until its count is zero. A task of one loop suspended
// on a timer or socket of the other is held by that other loop's queue, so each loop would
// wait for the other and the runtime would never end. Through this executor neither tasks nor
// their handlers count: each loop counts its own queued operations only, which its shutdown
// destroys itself, and the runtime's work guards alone keep the loops running.

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <concepts>
#include <type_traits>
#include <utility>

namespace velmora::async {

namespace detail {

namespace execution = boost::asio::execution;

template <typename Type, typename... Choices>
concept OneOf = (std::same_as<Type, Choices> || ...);

// A type-erased executor asks for a property wrapped as prefer_only<P>.
template <typename Property> struct Unwrapped {
    using type = Property;
};
template <typename Property> struct Unwrapped<execution::prefer_only<Property>> {
    using type = Property;
};

template <typename Property>
concept WorkCounting = OneOf<typename Unwrapped<std::decay_t<Property>>::type, execution::outstanding_work_t,
    execution::outstanding_work_t::tracked_t, execution::outstanding_work_t::untracked_t>;

template <typename Property, typename Inner>
concept QueryableOn = boost::asio::can_query<const Inner&, Property>::value;

template <typename Property, typename Inner>
concept RequirableOn = !WorkCounting<Property> && boost::asio::can_require<const Inner&, Property>::value;

template <typename Property, typename Inner>
concept PreferableOn = !WorkCounting<Property> && boost::asio::can_prefer<const Inner&, Property>::value;

} // namespace detail

template <typename Inner> class LoopExecutor {
public:
    explicit LoopExecutor(Inner inner) noexcept
        : m_inner(std::move(inner))
    {
    }

    const Inner& inner() const noexcept { return m_inner; }

    template <typename Function> void execute(Function&& function) const
    {
        m_inner.execute(std::forward<Function>(function));
    }

    template <detail::QueryableOn<Inner> Property>
    decltype(auto) query(const Property& property) const
        noexcept(boost::asio::is_nothrow_query<const Inner&, Property>::value)
    {
        return boost::asio::query(m_inner, property);
    }

    template <detail::RequirableOn<Inner> Property> auto require(const Property& property) const
    {
        using Required = std::decay_t<decltype(boost::asio::require(m_inner, property))>;
        return LoopExecutor<Required>(boost::asio::require(m_inner, property));
    }

    template <detail::PreferableOn<Inner> Property> auto prefer(const Property& property) const
    {
        using Preferred = std::decay_t<decltype(boost::asio::prefer(m_inner, property))>;
        return LoopExecutor<Preferred>(boost::asio::prefer(m_inner, property));
    }

    friend bool operator==(const LoopExecutor&, const LoopExecutor&) noexcept = default;

private:
    Inner m_inner;
};

// The executor a runtime hands out for each of its loops.
using RuntimeLoopExecutor = LoopExecutor<boost::asio::io_context::executor_type>;

} // namespace velmora::async
