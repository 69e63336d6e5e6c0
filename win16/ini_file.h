// The 16-bit agent's own reader of INI-style files (SYSTEM.INI, PROTOCOL.INI) and its search
// for SYSTEM.INI along PATH.
#pragma once
#include <string>

namespace platform {
class Station;
}

namespace kvx::win16 {

// The value of `key` in `section` of the file at `path` into `buffer`, at most size - 1
// characters; the default when the section or the key is not there (a section ends at an
// empty line or at the end of the file, not at the next section). Returns the length of
// what `buffer` holds; 0 with `buffer` unchanged when the file cannot be opened.
int ReadIniValue(platform::Station& station, const std::string& section, const std::string& key,
                 const std::string& defaultValue, std::string& buffer, size_t size,
                 const std::string& path);

// The path of SYSTEM.INI: the first directory of PATH that holds it, else C:\WINDOWS. 0 when
// found, non-zero when not.
int FindSystemIni(platform::Station& station, std::string& path);

}  // namespace kvx::win16
