// KorvaneSDK.hpp on its own, built as C++17 and C++20 with -Wpedantic -Werror
// (tests/CMakeLists.txt): every function of the header is inline, so
// including it compiles all of it.
#include <KorvaneSDK.hpp>
