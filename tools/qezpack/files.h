// Whole-file reads and the one write loop, failing through Failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qezpack {

// The bytes of path ("-" is standard input); what names it in the failure.
std::string readWholeFile(const std::string& path);
// Writes every byte to fd, again after EINTR; a failure is
// "what: cannot write: why".
void writeAll(int fd, const uint8_t* data, size_t size, const std::string& what);

// The folder of path ("." for a bare name) and its last part.
std::string folderOf(const std::string& path);
std::string fileNameOf(const std::string& path);

} // namespace qezpack
