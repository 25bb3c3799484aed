#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

// A mapped POSIX shared-memory object, private to the user who created it (mode 0600).
class SharedMemoryObject {
public:
    // Creates a new object of `size` zero bytes; fails (error EEXIST) when the name is taken.
    static std::optional<SharedMemoryObject> create(const std::string& name, std::size_t size, std::error_code& error);
    // Maps an existing object of at least `minSize` bytes. Objects of another user, or readable by
    // anyone but their owner, are refused (EACCES): their content cannot be trusted.
    static std::optional<SharedMemoryObject> open(const std::string& name, std::size_t minSize, std::error_code& error);
    static void remove(const std::string& name);

    SharedMemoryObject(SharedMemoryObject&& other) noexcept;
    SharedMemoryObject& operator=(SharedMemoryObject&& other) noexcept;
    SharedMemoryObject(const SharedMemoryObject&) = delete;
    SharedMemoryObject& operator=(const SharedMemoryObject&) = delete;
    ~SharedMemoryObject();

    void* data() const { return address; }
    std::size_t size() const { return length; }

private:
    SharedMemoryObject(void* address, std::size_t length) : address(address), length(length) {}
    static std::optional<SharedMemoryObject> map(int fd, std::size_t size, std::error_code& error);

    void* address = nullptr;
    std::size_t length = 0;
};
