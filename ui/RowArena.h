// Where the rows of one run live: their cells' text, packed one row after
// another in large blocks that never move, so a row's address stays valid for
// the arena's life. One thread writes (the run); rows already written may be
// read from any thread that was handed their addresses.
//
// A row is its cells back to back, each prefixed by its length (7 bits a
// byte). Blocks are 2 MiB aligned and offered to the system for 2 MiB pages:
// filling hundreds of megabytes then costs hundreds, not hundreds of
// thousands, of page faults. Once a table proves large, a helper thread maps
// and clears the next blocks while the writer fills the current one.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tarven {

class RowArena {
public:
    RowArena();
    ~RowArena();
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    void BeginRow();
    void AppendCell(std::string_view text);
    // The row's address; valid as long as the arena lives.
    const char* EndRow();
    // No more rows: the helper thread, if any, ends and its spare blocks go.
    void Close();

    // The text of cell `column` of the row at `row`, which has at least that many cells.
    static std::string_view Cell(const char* row, int column);

    size_t ReservedBytes() const { return m_reserved; }

private:
    // Room for `bytes` more after the row being written, which moves to a
    // new block when this one is full.
    void MakeRoom(size_t bytes);

    class BlockSupply;
    char* TakeBlock(size_t size);

    struct Block {
        char* data;
        size_t size;
    };
    std::vector<Block> m_blocks;
    std::unique_ptr<BlockSupply> m_supply;
    char* m_rowStart = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    size_t m_reserved = 0;
};

}  // namespace tarven
