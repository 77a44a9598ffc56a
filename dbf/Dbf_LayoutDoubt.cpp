#include "Dbf_LayoutDoubt.h"

#include <cstring>

namespace dbf {

bool KnownFieldType(char type) {
    // dBASE III to 7, FoxPro and Visual FoxPro, Clipper and Harbour; some
    // writers store the letter in lower case.
    static const char kKnown[] = "CNFLDMBGPYTIVWQXZO0@+=^248";
    const char upper = type >= 'a' && type <= 'z' ? char(type - 'a' + 'A') : type;
    return upper != '\0' && std::strchr(kKnown, upper) != nullptr;
}

std::vector<Dbf_LayoutDoubt> FindLayoutDoubts(const Dbf_DialectLayout& layout) {
    std::vector<Dbf_LayoutDoubt> doubts;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const Dbf_Field& field = layout.fields[i];
        if (field.encoding == ValueEncoding::Text && !KnownFieldType(field.type))
            doubts.push_back({Dbf_LayoutDoubt::Kind::UnknownType, int(i), field.type, 0});
        const int end = field.offset + field.length;
        if (layout.recordLength > 0 && end > layout.recordLength)
            doubts.push_back({Dbf_LayoutDoubt::Kind::PastRecord, int(i), field.type, end});
    }
    return doubts;
}

}  // namespace dbf
