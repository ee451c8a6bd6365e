// Help and list pages, and the command-line usage text.
#pragma once

// Prints the usage text, then "Error: " and the message when fmt is given;
// exits with status 1.
[[noreturn]] void exit_with_usage(const char* myname, const char* fmt, const char* arg);
