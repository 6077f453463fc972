#pragma once

/// \file
/// The export marker of the library's public interfaces.

// The library exports its public interfaces, factories and constants only;
// everything else is built with hidden visibility.
#if defined(_WIN32)
# define OLVEX_API
#else
/// Marks a class, function or variable that the shared library exports.
# define OLVEX_API __attribute__((visibility("default")))
#endif
