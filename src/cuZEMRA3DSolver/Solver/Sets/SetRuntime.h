#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// The solver-side object of one data set: the entries of its points (in the set's point order),
// the parsed column list, and the result of the last read.
class SetRuntime {
public:
    static constexpr uint32_t MaxColumns = 64;

    // The solver's side of a transfer: one record per entry of `entries` (gathered 12 values, or
    // the 6 values to scatter with the flags of those present), in the solver precision.
    using ReadValues = std::function<void(const int32_t* entries, uint32_t count, void* records)>;
    using WriteValues =
        std::function<void(const int32_t* entries, uint32_t count, const void* records, const bool present[6])>;

    SetRuntime(int32_t id, uint32_t count);

    // Column text of two-character names ("rhcx"); code 31 when malformed or not a column of the
    // read (or write) list. For reading, replaces the read result (code 12 when it cannot be
    // allocated); a failure before that keeps the previous result.
    void ParseColumns(const char* text, bool doublePrecision, bool forWriting);

    // Gathers the parsed read columns of every point through `read` in chunks of `chunkEntries`
    // using `transfer` (entry indices, then one 12-value record per entry); point-major result.
    void Read(const ReadValues& read, uint8_t* transfer, uint32_t chunkEntries, const uint16_t* const coords[3],
              const int32_t offset[3]);
    // Scatters `data` (point-major, parsed write columns; doubles when `dataDouble`, else floats,
    // converted to the solver precision) through `write`.
    void Write(const WriteValues& write, uint8_t* transfer, uint32_t chunkEntries, const void* data, bool dataDouble);

    // Which of rh, mu, ld, au, av, aw the parsed write columns name.
    void PresentColumns(bool present[6]) const;

    int32_t Id() const { return id; }
    uint32_t Count() const { return count; }
    int32_t* Entries() { return entries.get(); }
    const int32_t* Entries() const { return entries.get(); }
    uint32_t ColumnCount() const { return columnCount; }
    const int32_t* ColumnCodes() const { return codes; }
    const void* Result() const { return result.get(); }
    uint8_t* MutableResult() { return result.get(); }

private:
    template <typename T>
    void ReadT(const ReadValues& read, uint8_t* transfer, uint32_t chunkEntries, const uint16_t* const coords[3],
               const int32_t offset[3]);
    template <typename T, typename In>
    void WriteT(const WriteValues& write, uint8_t* transfer, uint32_t chunkEntries, const In* data);

    int32_t id;
    uint32_t count;
    std::unique_ptr<int32_t[]> entries;
    uint32_t columnCount = 0;
    int32_t codes[MaxColumns];
    bool doublePrecision = true;
    uint32_t elementSize = 8;
    std::unique_ptr<uint8_t[]> result;
};
