// The version byte of a repaired dBASE table. Readers decide by this byte
// how to take the table apart (LibreOffice and python-dbf refuse bytes they
// do not list; dbfread reads a .DBT as dBASE III only under 0x83), so the
// copy keeps the source's byte whenever it still describes the copy: the
// same descriptor size and backlink, the same kind of memo file (or none).
// When it no longer does, the copy takes the byte most readers open for its
// layout, and the change is named to the user.
#pragma once

#include <cstdint>
#include <string>

#include "Dbf_Field.h"
#include "MemoFileWriter.h"

namespace output {

// How a copy is laid out, as far as the version byte tells it.
struct CopyForm {
    dbf::Dialect dialect = dbf::Dialect::DBase3;
    MemoFileKind memo = MemoFileKind::None;
};

// The byte most readers open for a copy of this form; visualFoxPro is the
// byte a Visual FoxPro copy announces (0x30, 0x31 or 0x32).
uint8_t ReadersVersion(const CopyForm& form, uint8_t visualFoxPro);

// True when the stored byte describes a copy of this form.
bool VersionFits(uint8_t stored, const CopyForm& form);

// "dBASE III with memo (0x83)": what a version byte announces, for messages.
std::string VersionName(uint8_t version);

// The sentence that names a change of the version byte from stored to
// written, and why; empty when they are the same.
std::string VersionChange(uint8_t stored, uint8_t written, const CopyForm& form);

}  // namespace output
