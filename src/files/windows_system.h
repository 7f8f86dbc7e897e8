#pragma once
// Helpers for the Windows implementations of the program's system units; only
// those include this header.
#include <string>

// A path as the wide-character system calls take it, decoded as the C runtime
// decodes the narrow paths the program's other files are opened with.
std::wstring WidePath(const std::string& path);

// The system's text for an error code, without its final full stop.
std::string SystemErrorText(unsigned long error);
