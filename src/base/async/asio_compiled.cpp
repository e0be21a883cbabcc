// Asio's functions that are not templates, compiled once for the whole program.
#include <boost/asio/impl/src.hpp>
