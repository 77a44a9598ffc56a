// The fuzz target: an input's table, donor and memo file are put into a file
// system in memory, a layout is settled the way the recovery run does it, and
// every cell and memo of it is read and cross-checked (see TableWalk.h).
// A failed check aborts, which libFuzzer and the replay both report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "TableWalk.h"

namespace {

// Enough records and cells to reach every field and memo of a small input,
// few enough that one input stays fast.
constexpr dbf_check::WalkLimits kLimits{64, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const dbf::Dbf_CodePage codePage;

    const dbf_check::FuzzInput input = dbf_check::FuzzInput::Parse(data, size);
    for (const bool deep : {false, true}) {
        dbf_check::WalkLimits limits = kLimits;
        limits.deep = deep;
        const dbf_check::WalkResult result =
            dbf_check::WalkTable("fuzz/table.dbf", input.hasDonor ? "fuzz/donor.dbf" : "",
                                 input.tablesCodePage ? nullptr : &codePage, limits, input.InMemory("fuzz"));
        if (!result.problem.empty()) {
            std::fprintf(stderr, "table walk failed%s: %s\n", deep ? " (deep scan)" : "",
                         result.problem.c_str());
            std::abort();
        }
    }
    return 0;
}
