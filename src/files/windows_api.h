// <windows.h> as every Windows source of the project includes it: without the parts
// that are rarely used, and without the min and max macros, which would break std::min,
// std::max and std::numeric_limits<T>::max. Internal: not installed.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
