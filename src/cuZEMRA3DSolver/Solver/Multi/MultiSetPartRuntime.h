#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class ModelPart;

// One part's share of a data set: the entries of the set points it serves, in set order, its
// host chunk and device transfer area, and the cursors of the read or write in progress.
class MultiSetPartRuntime {
public:
    static constexpr uint64_t BufferBytes = 4194304;

    MultiSetPartRuntime(ModelPart& part, const int32_t wholeOffset[3]);

    // The part reads this point (in set order).
    void AddReadEntry(int32_t entry) { readEntries.push_back(entry); }
    // The part receives writes to this point (in set order).
    void AddWriteEntry(int32_t entry) { writeEntries.push_back(entry); }
    // Allocates the device area; call once the entries are known.
    void Prepare();

    uint32_t Capacity() const { return capacity; }
    const std::vector<int32_t>& ReadEntries() const { return readEntries; }
    const std::vector<int32_t>& WriteEntries() const { return writeEntries; }
    uint8_t Part() const;

    void BeginRead() { readCursor = 0, chunkFirst = 0, chunkLength = 0; }
    // The twelve values (solver precision) of the next read point, fetched a chunk at a time.
    const uint8_t* NextRecord();
    // Model coordinates of the read point at `entry`.
    int32_t ModelCoordinate(int axis, int32_t entry) const;

    void BeginWrite(const bool present[6]);
    // Room for the six values of the next written point; the caller fills it.
    uint8_t* NextWriteSlot();
    // Sends what is staged.
    void FlushWrite();

private:
    ModelPart& part;
    int32_t toModel[3];
    uint32_t elementSize;
    uint32_t capacity;
    std::vector<int32_t> readEntries, writeEntries;
    std::unique_ptr<uint8_t[]> buffer;
    uint8_t* device = nullptr;
    uint64_t readCursor = 0, chunkFirst = 0, chunkLength = 0;
    uint64_t writeCursor = 0;
    uint32_t pending = 0;
    bool present[6] = {};
};
