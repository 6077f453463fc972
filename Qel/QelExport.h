#pragma once

// Symbols of the framework layer that callers may use are marked QEL_API;
// everything else stays hidden inside the shared library.
#if defined(_WIN32)
# define QEL_API
#else
# define QEL_API __attribute__((visibility("default")))
#endif
