// Page 0, the database definition page of a Jet 4 file.
//
//   0x00  00 01 00 00, "Standard Jet DB\0", 0x14 version 0x01 (Jet 4)
//   0x18  128 bytes stored XOR an RC4 keystream of the key C7 DA 39 6B:
//         0x18 constant 00 01 00 00 01 01 00 00 02 00 00 00 03 00 00 00
//              04 00 00 00 05 00 00 00 (meaning unknown, the same in every file)
//         0x3C u16 code page 1252, 0x3E u32 database key (0: pages not encrypted)
//         0x42 40-byte password: no password is stored as the mask itself,
//              the four bytes of (int32) creation date repeated ten times
//         0x6A u32 unknown (a value seen in engine-made files)
//         0x6E u16 sort order 1033, u8 0, u8 sort version 0 ("General")
//         0x72 creation date, an OLE date
//   0x98  54 06 00 00 "4.0\0" (seen in every file)
//   0xE00 256 u16 values, 0x0101 then 0x0100 each (as in Access's template)
#pragma once

#include "JetFormat.h"

namespace output::mdb {

ByteString BuildDatabaseHeaderPage(double creationDate);

// The RC4 keystream XOR over bytes (its own inverse).
void Rc4Mask(const uint8_t* key, size_t keyLength, uint8_t* bytes, size_t n);

}  // namespace output::mdb
