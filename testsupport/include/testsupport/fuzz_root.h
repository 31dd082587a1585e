// The device root of a fuzz program: a temporary folder made on first use and removed when the program
// ends, and the files a run writes into it.
#pragma once

#include <cstddef>
#include <string>

namespace orv::testsupport {

// The root's host path; the first call makes the folder and makes it the process's device root.
const std::string& fuzzDeviceRoot();
// Writes the bytes as the file `rel` below the root ('/' between folders), making its folders.
void writeFuzzFile(const std::string& rel, const void* data, std::size_t size);

}  // namespace orv::testsupport
