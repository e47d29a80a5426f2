// Boost.JSON and Boost.URL compiled from their own headers' sources: the cross compiler has only
// Debian's Boost headers, not its libraries.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
