#pragma once
// Marks what the reader library exports; everything else stays hidden.
#if defined(_WIN32)
#  ifdef ZEMRA_READER_BUILD
#    define READER_API __declspec(dllexport)
#  else
#    define READER_API __declspec(dllimport)
#  endif
#else
#  define READER_API __attribute__((visibility("default")))
#endif
