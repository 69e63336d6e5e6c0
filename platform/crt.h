// Behaviours of the platform's C run-time library that the data files depend on.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace platform::crt {

// The 32-bit Windows C library's generator: state = state * 214013 + 2531011,
// result = (state >> 16) & 0x7FFF. Process-wide, like the C library's.
void srand(uint32_t seed);
int rand();

// "Wed Jan 02 02:03:55 1980\n": the day of the month zero-padded.
std::string asctime(const std::tm& t);

// The name the temporary-name function gives for a template ending in "XXXXXX": a letter
// ('a' for the first call) and digits of the process id.
std::string mktemp(const std::string& templ, uint32_t processId, int attempt);

// Upper case in the C locale: ASCII letters only.
std::string ToUpper(std::string text);
int CompareNoCase(std::string_view a, std::string_view b);  // _stricmp
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform::crt
