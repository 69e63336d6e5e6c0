/*
 * Two path tests over one attribute lookup; a path whose lookup fails is neither a file nor a
 * directory.
 */
#include "platform/files.h"

namespace platform {

bool FileExists(Files& files, std::string_view path) {
  auto attributes = files.GetFileAttributes(path);
  return attributes && !(*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(Files& files, std::string_view path) {
  auto attributes = files.GetFileAttributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace platform
