/*
 * Produces named, damaged copies of a sound dBASE table for reader tests. Both entry points read
 * the header size (bytes 8-9) and the record length (bytes 10-11) little-endian. They return an
 * empty list when HeaderFits rejects them, and they take the record count from the file size, not
 * from the stored count. Each case goes through the Adder lambda, which copies the sound bytes,
 * applies one change and appends the result under its name, so no case affects another.
 * PlaceDamagesOf draws its random bytes from a xorshift generator seeded from the file size, so a
 * given table always yields the same copies.
 */
#include "DamageGenerator.h"

#include <algorithm>

namespace testing_support {
namespace {

// Little-endian 16-bit read; the uint8_t operands promote to int, so the result is never negative.
int HeaderSizeOf(const Bytes& b) {
    return b[8] | b[9] << 8;
}
int RecordLengthOf(const Bytes& b) {
    return b[10] | b[11] << 8;
}

// A stored header that does not fit the file is damage already; nothing more is made of it.
bool HeaderFits(const Bytes& b) {
    // 33 is the smallest header: the 32-byte main header plus the terminator, with no descriptors.
    // A record length of at least 1 keeps the callers' divisions by length from dividing by zero.
    return b.size() >= 32 && HeaderSizeOf(b) >= 33 && HeaderSizeOf(b) <= int(b.size()) &&
           RecordLengthOf(b) >= 1;
}

// add(kind, change): a copy of sound, changed, named kind, appended to out.
auto Adder(std::vector<Damaged>& out, const Bytes& sound) {
    // Captures out and sound by reference, so the returned lambda must not outlive the caller's
    // vector or the source bytes.
    return [&out, &sound](std::string kind, auto change) {
        Bytes b = sound;
        change(b);
        out.push_back({std::move(kind), std::move(b)});
    };
}

}  // namespace

std::vector<Damaged> DamagesOf(const Bytes& sound) {
    std::vector<Damaged> out;
    if (!HeaderFits(sound))
        return out;
    const int header = HeaderSizeOf(sound);
    const int length = RecordLengthOf(sound);
    // Bytes short of a whole record, such as the 0x1A end mark, drop out in the integer division:
    // the item table with 5 records is 163 bytes, and (163 - 97) / 13 = 5.
    const int records = (int(sound.size()) - header) / length;
    // Assumes the dBASE III layout, so a header of 97 gives (97 - 33) / 32 = 2 descriptors.
    const int fields = (header - 33) / 32;
    const auto add = Adder(out, sound);
    add("header size one too many", [&](Bytes& b) { PutInt16(b, 8, int16_t(header + 1)); });
    add("header size one too few", [&](Bytes& b) { PutInt16(b, 8, int16_t(header - 1)); });
    add("header size zero", [&](Bytes& b) { PutInt16(b, 8, 0); });
    add("record length zero", [&](Bytes& b) { PutInt16(b, 10, 0); });
    // A third of the real length, but never below 2: a record length of 13 becomes 4.
    add("record length too short", [&](Bytes& b) { PutInt16(b, 10, int16_t(std::max(2, length / 3))); });
    // Ten times the real count plus 7 can never equal the real count, whatever the table's size.
    add("record count too high", [&](Bytes& b) { PutInt32(b, 4, records * 10 + 7); });
    add("record count zero", [&](Bytes& b) { PutInt32(b, 4, 0); });
    add("version byte garbage", [&](Bytes& b) { b[0] = 0xFF; });
    // headerSize - 1 is where a sound table keeps its 0x0D terminator.
    add("terminator gone", [&](Bytes& b) { b[size_t(header - 1)] = 0; });
    add("header sizes all lost", [&](Bytes& b) {
        PutInt16(b, 8, 0);
        PutInt16(b, 10, 0);
        PutInt32(b, 4, 0);
    });
    if (fields >= 2)
        add("last descriptor garbled", [&](Bytes& b) {
            // Overwrites the last field's whole 32-byte descriptor, from 32 + 32*(fields-1) up to
            // 32*(fields+1). Requiring two fields keeps at least one intact descriptor before it.
            std::fill(b.begin() + 32 + 32 * (fields - 1), b.begin() + 32 * fields + 32, 0xFF);
        });
    add("descriptors wiped", [&](Bytes& b) {
        // Zeros every descriptor and the terminator, and the stored header size as well.
        std::fill(b.begin() + 32, b.begin() + header, 0);
        PutInt16(b, 8, 0);
    });
    add("whole header wiped", [&](Bytes& b) { std::fill(b.begin(), b.begin() + header, 0); });
    add("pad byte after the terminator", [&](Bytes& b) {
        // Inserting a zero where the records begin shifts every record by one byte, and the header
        // size is cleared along with it.
        b.insert(b.begin() + header, 0);
        PutInt16(b, 8, 0);
    });
    // The cuts and slips are placed relative to records - 1 and records / 2, so three records are
    // needed for them to land inside the data.
    if (records >= 3) {
        add("cut in the last record",
            [&](Bytes& b) { b.resize(size_t(header + length * (records - 1) + length / 2)); });
        add("cut in the middle", [&](Bytes& b) { b.resize(size_t(header + length * (records / 2) + 3)); });
        add("junk after the end mark", [&](Bytes& b) {
            for (int i = 0; i < 2 * length + 5; ++i)
                b.push_back(uint8_t("JUNK#junk~"[i % 10]));
        });
        add("bytes slipped into the records", [&](Bytes& b) {
            // One byte into the middle record, so the rest of that record shifts by three and
            // every later record is out of step.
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

std::vector<Damaged> PlaceDamagesOf(const Bytes& sound) {
    std::vector<Damaged> out;
    if (!HeaderFits(sound))
        return out;
    const int header = HeaderSizeOf(sound);
    const int length = RecordLengthOf(sound);
    const int records = (int(sound.size()) - header) / length;
    // Fewer than eight records leave no room for these placements. Later checks still skip any
    // placement that falls too near the end.
    if (records < 8)
        return out;
    uint32_t seed = 2463534242u ^ uint32_t(sound.size());
    // xorshift32. Its state starts afresh in each call but advances across the cases made within
    // one call.
    const auto random = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    const auto add = Adder(out, sound);
    const auto recordAt = [&](int r) { return size_t(header) + size_t(length) * size_t(r); };

    // Runs of records replaced by random bytes, the stride intact after them.
    const int longRun = std::max(2, std::min(records / 10, 200));
    for (const auto& [where, first] : {std::pair<const char*, int>{"early", records / 5},
                                       {"midway", records / 2},
                                       {"late", records * 4 / 5}})
        for (int count : {2, longRun}) {
            // Skips a block that would reach the last record; for example, "late" in a 10-record
            // table starts at 8, and 8 + 2 >= 10.
            if (first + count >= records)
                continue;
            add(std::string("garbage block in place, ") + where + ", " + std::to_string(count) + " records",
                [&](Bytes& b) {
                    // Starting inside a record, as a bad sector would.
                    const size_t from = recordAt(first) + size_t(length / 3);
                    // Start and end are both a third of a record in, so count records' worth of
                    // bytes are overwritten and everything after them keeps its offset.
                    for (size_t i = from; i < recordAt(first + count) + size_t(length / 3); ++i)
                        b[i] = uint8_t(random());
                });
        }
    // A 512-byte sector of zeros, aligned in the file as a disk sector is.
    for (const auto& [where, at] : {std::pair<const char*, size_t>{"a third in", sound.size() / 3},
                                    {"two thirds in", sound.size() * 2 / 3}}) {
        // Rounds down to a multiple of 512. The sector is used only when it starts past the header
        // and ends before the file's last byte.
        const size_t from = at / 512 * 512;
        if (from < size_t(header) || from + 512 > sound.size() - 1)
            continue;
        add(std::string("zeroed sector ") + where,
            [&](Bytes& b) { std::fill(b.begin() + long(from), b.begin() + long(from) + 512, 0); });
    }
    // Bytes slipped in or lost: right after record 20, inside record 21, and
    // at a third and two thirds of the table, one byte or a short run.
    for (const auto& [where, at] : {std::pair<const char*, size_t>{"after record 20", recordAt(20)},
                                    {"inside record 21", recordAt(20) + size_t(length / 2)},
                                    {"a third in", recordAt(records / 3) + 1},
                                    {"two thirds in", recordAt(records * 2 / 3) + size_t(length / 4)}}) {
        // Places inside the last four records are skipped, which drops the record-20 places in
        // short tables.
        if (at >= recordAt(records - 4))
            continue;
        for (int n : {1, 3, 7}) {
            add(std::to_string(n) + (n == 1 ? " byte" : " bytes") + " slipped in " + where, [&](Bytes& b) {
                Bytes run;
                for (int i = 0; i < n; ++i)
                    run.push_back(uint8_t("#@!"[i % 3]));
                b.insert(b.begin() + long(at), run.begin(), run.end());
            });
            // A loss case is made only when n is below the record length.
            if (n < length)
                add(std::to_string(n) + (n == 1 ? " byte" : " bytes") + " lost " + where,
                    [&](Bytes& b) { b.erase(b.begin() + long(at), b.begin() + long(at) + n); });
        }
    }
    add("descriptors wiped, main header kept",
        [&](Bytes& b) { std::fill(b.begin() + 32, b.begin() + header, 0); });
    // Also clears the header size and record length, leaving the record count as the only layout
    // number.
    add("descriptors wiped, record length lost", [&](Bytes& b) {
        std::fill(b.begin() + 32, b.begin() + header, 0);
        PutInt16(b, 8, 0);
        PutInt16(b, 10, 0);
    });
    return out;
}

}  // namespace testing_support
