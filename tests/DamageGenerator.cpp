#include "DamageGenerator.h"

#include <algorithm>

namespace testing_support {
namespace {

int HeaderSizeOf(const Bytes& b) {
    return b[8] | b[9] << 8;
}
int RecordLengthOf(const Bytes& b) {
    return b[10] | b[11] << 8;
}

}  // namespace

std::vector<Damaged> DamagesOf(const Bytes& sound) {
    std::vector<Damaged> out;
    const int header = HeaderSizeOf(sound);
    const int length = RecordLengthOf(sound);
    // A stored header that does not fit the file is damage already; nothing more is made of it.
    if (sound.size() < 32 || header < 33 || header > int(sound.size()) || length < 1)
        return out;
    const int records = (int(sound.size()) - header) / length;
    const int fields = (header - 33) / 32;
    const auto add = [&](const char* kind, auto change) {
        Bytes b = sound;
        change(b);
        out.push_back({kind, std::move(b)});
    };
    add("header size one too many", [&](Bytes& b) { PutInt16(b, 8, int16_t(header + 1)); });
    add("header size one too few", [&](Bytes& b) { PutInt16(b, 8, int16_t(header - 1)); });
    add("header size zero", [&](Bytes& b) { PutInt16(b, 8, 0); });
    add("record length zero", [&](Bytes& b) { PutInt16(b, 10, 0); });
    add("record length too short", [&](Bytes& b) { PutInt16(b, 10, int16_t(std::max(2, length / 3))); });
    add("record count too high", [&](Bytes& b) { PutInt32(b, 4, records * 10 + 7); });
    add("record count zero", [&](Bytes& b) { PutInt32(b, 4, 0); });
    add("version byte garbage", [&](Bytes& b) { b[0] = 0xFF; });
    add("terminator gone", [&](Bytes& b) { b[size_t(header - 1)] = 0; });
    add("header sizes all lost", [&](Bytes& b) {
        PutInt16(b, 8, 0);
        PutInt16(b, 10, 0);
        PutInt32(b, 4, 0);
    });
    if (fields >= 2)
        add("last descriptor garbled", [&](Bytes& b) {
            std::fill(b.begin() + 32 + 32 * (fields - 1), b.begin() + 32 * fields + 32, 0xFF);
        });
    add("descriptors wiped", [&](Bytes& b) {
        std::fill(b.begin() + 32, b.begin() + header, 0);
        PutInt16(b, 8, 0);
    });
    add("whole header wiped", [&](Bytes& b) { std::fill(b.begin(), b.begin() + header, 0); });
    add("pad byte after the terminator", [&](Bytes& b) {
        b.insert(b.begin() + header, 0);
        PutInt16(b, 8, 0);
    });
    if (records >= 3) {
        add("cut in the last record",
            [&](Bytes& b) { b.resize(size_t(header + length * (records - 1) + length / 2)); });
        add("cut in the middle", [&](Bytes& b) { b.resize(size_t(header + length * (records / 2) + 3)); });
        add("junk after the end mark", [&](Bytes& b) {
            for (int i = 0; i < 2 * length + 5; ++i)
                b.push_back(uint8_t("JUNK#junk~"[i % 10]));
        });
        add("bytes slipped into the records", [&](Bytes& b) {
            const size_t at = size_t(header + length * (records / 2) + 1);
            b.insert(b.begin() + long(at), {'X', 'Y', 'Z'});
        });
        add("bytes lost from the records", [&](Bytes& b) {
            const size_t at = size_t(header + length * (records / 2) + 1);
            b.erase(b.begin() + long(at), b.begin() + long(at) + 3);
        });
    }
    return out;
}

}  // namespace testing_support
