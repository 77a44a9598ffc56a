#include "DbfCopyVersion.h"

#include <cstdio>

namespace output {
namespace {

using dbf::Dialect;

// The layout a version byte announces: how the header is laid out and which
// memo file beside it. Bytes no reader lists, and those that announce what a
// copy never is (dBASE II, an encrypted table), announce nothing.
struct Announced {
    enum class Header { None, Classic, VisualFoxPro, DBase7 } header = Header::None;
    MemoFileKind memo = MemoFileKind::None;
};

Announced Announces(uint8_t version) {
    using H = Announced::Header;
    switch (version) {
        case 0x03:  // dBASE III and its successors, Clipper, FoxPro, Harbour
        case 0x05:  // dBASE 5
        case 0x07:  // CA-VO with its ANSI code page
        case 0x43:  // dBASE IV SQL table
        case 0x63:  // dBASE IV SQL system file
            return {H::Classic, MemoFileKind::None};
        case 0x04:  // dBASE 7 (48-byte descriptors), or dBASE IV as LibreOffice writes it
            return {H::DBase7, MemoFileKind::None};
        case 0x83:
        case 0x87:  // CA-VO with memos
            return {H::Classic, MemoFileKind::Dbt3};
        case 0x8B:
        case 0xCB:
            return {H::Classic, MemoFileKind::Dbt4};
        case 0x8C:
            return {H::DBase7, MemoFileKind::Dbt4};
        case 0xF5:
        case 0xFB:
            return {H::Classic, MemoFileKind::Fpt};
        case 0x30:
        case 0x31:
        case 0x32:
            return {H::VisualFoxPro, MemoFileKind::None};
        default:
            return {};
    }
}

Announced::Header HeaderOf(Dialect dialect) {
    switch (dialect) {
        case Dialect::VisualFoxPro:
            return Announced::Header::VisualFoxPro;
        case Dialect::DBase7:
            return Announced::Header::DBase7;
        default:
            return Announced::Header::Classic;
    }
}

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

const char* MemoFileName(MemoFileKind memo) {
    switch (memo) {
        case MemoFileKind::Dbt3:
            return "a dBASE III memo file";
        case MemoFileKind::Dbt4:
            return "a dBASE IV memo file";
        case MemoFileKind::Fpt:
            return "a FoxPro memo file";
        default:
            return "no memo file";
    }
}

}  // namespace

uint8_t ReadersVersion(const CopyForm& form, uint8_t visualFoxPro) {
    const bool memo = form.memo != MemoFileKind::None;
    switch (form.dialect) {
        case Dialect::VisualFoxPro:
            return visualFoxPro;
        case Dialect::DBase7:
            return memo ? 0x8C : 0x04;
        default:
            switch (form.memo) {
                case MemoFileKind::Dbt3:
                    return 0x83;
                case MemoFileKind::Dbt4:
                    return 0x8B;
                case MemoFileKind::Fpt:
                    return 0xF5;
                default:
                    return 0x03;
            }
    }
}

bool VersionFits(uint8_t stored, const CopyForm& form) {
    const Announced announced = Announces(stored);
    if (announced.header == Announced::Header::None)
        return false;
    // 0x04 is a dBASE 7 table to most readers, and to LibreOffice a dBASE IV
    // one with 32-byte descriptors: either layout without memos fits it.
    if (stored == 0x04)
        return form.memo == MemoFileKind::None && form.dialect != Dialect::VisualFoxPro;
    if (announced.header != HeaderOf(form.dialect))
        return false;
    // Visual FoxPro's byte says nothing of the memo file (byte 28 does).
    return announced.header == Announced::Header::VisualFoxPro || announced.memo == form.memo;
}

std::string VersionName(uint8_t version) {
    switch (version) {
        case 0x03:
            return "dBASE III (0x03)";
        case 0x83:
            return "dBASE III with memo (0x83)";
        case 0x8B:
            return "dBASE IV with memo (0x8B)";
        case 0xF5:
            return "FoxPro 2 with memo (0xF5)";
        case 0x30:
            return "Visual FoxPro (0x30)";
        case 0x31:
            return "Visual FoxPro with autoincrement (0x31)";
        case 0x32:
            return "Visual FoxPro with varying-length fields (0x32)";
        case 0x04:
            return "dBASE 7 (0x04)";
        case 0x8C:
            return "dBASE 7 with memo (0x8C)";
        default:
            return Hex(version);
    }
}

std::string VersionChange(uint8_t stored, uint8_t written, const CopyForm& form) {
    if (stored == written)
        return std::string();
    const Announced announced = Announces(stored);
    std::string why;
    if (announced.header == Announced::Header::None)
        why = "no reader takes " + Hex(stored) + " for a table laid out as this one";
    else if (announced.header != HeaderOf(form.dialect) && stored != 0x04)
        why = Hex(stored) + " announces another header layout than the table's fields and records have";
    else if (announced.memo != form.memo)
        why = Hex(stored) + " announces " + MemoFileName(announced.memo) + ", and the copy has " +
              MemoFileName(form.memo);
    else
        why = Hex(stored) + " does not describe the copy's layout";
    return "The copy is written as " + VersionName(written) + " instead of " + Hex(stored) + ", because " +
           why + ".";
}

}  // namespace output
