// Little helpers the dBASE writers share: numbers into bytes, bytes into a file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace output {

inline void StoreLE(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

inline void StoreBE(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[bytes - 1 - i] = uint8_t(value >> (8 * i));
}

// Raises std::runtime_error with the system's reason when not all bytes were written.
inline void WriteAll(std::FILE* file, const void* bytes, size_t n) {
    if (n != 0 && std::fwrite(bytes, 1, n, file) != n)
        throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
}

inline void SeekToStart(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace output
