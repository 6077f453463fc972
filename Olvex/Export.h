#pragma once

// The library exports its public interfaces, factories and constants only;
// everything else is built with hidden visibility.
#if defined(_WIN32)
# define OLVEX_API
#else
# define OLVEX_API __attribute__((visibility("default")))
#endif
