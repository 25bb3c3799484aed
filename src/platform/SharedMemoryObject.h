#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

// A mapped POSIX shared-memory object, private to the user who created it (mode 0600). On Windows a
// named file mapping in the session's namespace, which the default security keeps to its user; it
// lives as long as some process holds it, so `Remove` has nothing to do there.
class SharedMemoryObject {
public:
    // Creates a new object of `size` zero bytes; fails (error EEXIST) when the name is taken.
    static std::optional<SharedMemoryObject> Create(const std::string& name, std::size_t size, std::error_code& error);
    // Maps an existing object of at least `minSize` bytes. Objects of another user, or readable by
    // anyone but their owner, are refused (EACCES): their content cannot be trusted.
    static std::optional<SharedMemoryObject> Open(const std::string& name, std::size_t minSize, std::error_code& error);
    static void Remove(const std::string& name);

    SharedMemoryObject(SharedMemoryObject&& other) noexcept;
    SharedMemoryObject& operator=(SharedMemoryObject&& other) noexcept;
    SharedMemoryObject(const SharedMemoryObject&) = delete;
    SharedMemoryObject& operator=(const SharedMemoryObject&) = delete;
    ~SharedMemoryObject();

    void* Data() const { return address; }
    std::size_t Size() const { return length; }

private:
#ifdef _WIN32
    SharedMemoryObject(void* handle, void* address, std::size_t length)
        : handle(handle), address(address), length(length)
    {
    }
    static std::optional<SharedMemoryObject> Map(void* handle, std::size_t size, std::error_code& error);
    void Release();

    void* handle = nullptr;
#else
    SharedMemoryObject(void* address, std::size_t length) : address(address), length(length) {}
    static std::optional<SharedMemoryObject> Map(int fd, std::size_t size, std::error_code& error);
    void Release();
#endif
    void* address = nullptr;
    std::size_t length = 0;
};
