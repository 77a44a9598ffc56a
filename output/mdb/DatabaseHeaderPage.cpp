/*
 * Builds page 0. It fills a zeroed 4096-byte page with the identifying bytes, code page, password
 * mask, sort order and creation date. It then XORs the 128 bytes from 0x18 with an RC4 keystream,
 * and finally writes the unmasked version tail and the run of u16 values at 0xE00.
 */
#include "DatabaseHeaderPage.h"

#include <utility>

namespace output::mdb {
namespace {

constexpr size_t kMaskedStart = 0x18;
constexpr size_t kMaskedLength = 128;
constexpr uint8_t kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};

}  // namespace

void Rc4Mask(const uint8_t* key, size_t keyLength, uint8_t* bytes, size_t n) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    // Key scheduling: each call starts from a fresh state, so every call masks from the start of
    // the keystream.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[size_t(i) % keyLength]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        bytes[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

ByteString BuildDatabaseHeaderPage(double creationDate) {
    ByteString page(kPageSize, 0);
    uint8_t* p = page.data();
    p[1] = 0x01;
    std::memcpy(p + 4, "Standard Jet DB", 16);
    p[0x14] = 0x01;

    static const uint8_t kConstant[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                          0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                          0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::memcpy(p + 0x18, kConstant, sizeof kConstant);
    Put16(p + 0x3C, 1252);
    Put32(p + 0x3E, 0);
    // int32_t truncates toward zero, e.g. a date of 45000.75 gives 45000 (0x0000AFC8).
    const uint32_t passwordMask = uint32_t(int32_t(creationDate));  // truncated, as a C cast does
    for (int i = 0; i < 10; ++i)
        Put32(p + 0x42 + 4 * i, passwordMask);
    Put32(p + 0x6A, 0x261C);
    Put16(p + 0x6E, kGeneralSortOrder);
    PutDouble(p + 0x72, creationDate);
    // Runs after every field in 0x18..0x97 is written, since it XORs in place; 0x18 + 128 = 0x98,
    // so the tail written next stays unmasked.
    Rc4Mask(kHeaderKey, sizeof kHeaderKey, p + kMaskedStart, kMaskedLength);

    static const uint8_t kVersionTail[8] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
    std::memcpy(p + 0x98, kVersionTail, sizeof kVersionTail);
    Put16(p + 0xE00, 0x0101);
    // One value at 0xE00 and (4096 - 0xE02) / 2 = 255 from 0xE02 make the 256 values.
    for (size_t at = 0xE02; at < kPageSize; at += 2)
        Put16(p + at, 0x0100);
    return page;
}

}  // namespace output::mdb
