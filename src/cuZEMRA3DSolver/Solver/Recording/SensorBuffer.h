#pragma once
#include <cstddef>
#include <cstdint>

// A growable byte store of raw sample values in the solver precision. Grows by doubling from
// 1 MiB; sizes are 32-bit byte counts, so it never grows past 2^31 bytes.
class SensorBuffer {
public:
    static constexpr uint32_t FirstBlock = 0x100000;
    static constexpr uint32_t MaxCapacity = 0x80000000u;

    // `maxCapacity` lowers the growth limit (tests use it to reach the limit cheaply).
    explicit SensorBuffer(uint32_t maxCapacity = MaxCapacity);
    ~SensorBuffer();
    SensorBuffer(const SensorBuffer&) = delete;
    SensorBuffer& operator=(const SensorBuffer&) = delete;

    // Moves the growth limit (tests refuse growth from some point on, and lift the refusal again).
    void SetLimit(uint32_t limit) { maxCapacity = limit; }

    // Sets the precision and drops any block.
    void Init(bool doublePrecision);

    // Appends one element (8 bytes in double precision, 4 in single) read from `element`.
    // Raises "Out of memory." (12) when the block cannot grow; nothing changes then.
    void Append(const void* element) { append(*this, element); }

    // Drops whole bytes from the end (used to undo a partly appended row).
    void Truncate(uint32_t newLength);
    void Clear() { length = 0; }

    // Element `index` of raw values in either precision, as a double.
    static double ValueAt(const uint8_t* values, std::size_t index, bool doublePrecision);

    bool DoublePrecision() const { return doublePrecision; }
    uint32_t ElementSize() const { return doublePrecision ? 8 : 4; }
    const uint8_t* Data() const { return data; }
    uint32_t Capacity() const { return capacity; }
    uint32_t Length() const { return length; }

private:
    typedef void (*AppendRoutine)(SensorBuffer& buffer, const void* element);
    template <uint32_t Size>
    static void AppendElement(SensorBuffer& buffer, const void* element);
    void Grow();

    bool doublePrecision = true;
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    AppendRoutine append;
    uint32_t maxCapacity;
};
