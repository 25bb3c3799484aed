#include "platform/SharedMemoryObject.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#  include <windows.h>

namespace {
std::error_code lastError()
{
    switch (const DWORD error = GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    default:
        return std::error_code(static_cast<int>(error), std::system_category());
    }
}
}  // namespace

std::optional<SharedMemoryObject> SharedMemoryObject::Create(const std::string& name, std::size_t size,
                                                             std::error_code& error)
{
    // Backed by the paging file, zero-filled by the system.
    HANDLE handle =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name.c_str());
    if (!handle || GetLastError() == ERROR_ALREADY_EXISTS) {
        error = handle ? std::make_error_code(std::errc::file_exists) : lastError();
        if (handle)
            CloseHandle(handle);
        return std::nullopt;
    }
    return Map(handle, size, error);
}

std::optional<SharedMemoryObject> SharedMemoryObject::Open(const std::string& name, std::size_t minSize,
                                                           std::error_code& error)
{
    HANDLE handle = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
    if (!handle) {
        error = lastError();
        return std::nullopt;
    }
    return Map(handle, minSize, error);
}

std::optional<SharedMemoryObject> SharedMemoryObject::Map(void* handle, std::size_t size, std::error_code& error)
{
    void* address = MapViewOfFile(handle, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!address) {
        error = lastError();
        CloseHandle(handle);
        return std::nullopt;
    }
    // A shorter object would fault on access beyond its end (the view spans whole pages).
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) == 0 || region.RegionSize < size) {
        error = std::make_error_code(std::errc::invalid_argument);
        UnmapViewOfFile(address);
        CloseHandle(handle);
        return std::nullopt;
    }
    return SharedMemoryObject(handle, address, size);
}

void SharedMemoryObject::Remove(const std::string&) {}

void SharedMemoryObject::Release()
{
    if (address)
        UnmapViewOfFile(address);
    if (handle)
        CloseHandle(handle);
}
#else
#  include <fcntl.h>
#  include <sys/mman.h>
#  include <sys/stat.h>
#  include <unistd.h>

namespace {
std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}
}  // namespace

std::optional<SharedMemoryObject> SharedMemoryObject::Create(const std::string& name, std::size_t size,
                                                             std::error_code& error)
{
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = lastError();
        return std::nullopt;
    }
    // The umask may only take bits away; set the mode explicitly so it is exactly owner read/write.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = lastError();
        close(fd);
        shm_unlink(name.c_str());
        return std::nullopt;
    }
    auto mapped = Map(fd, size, error);
    if (!mapped)
        shm_unlink(name.c_str());
    return mapped;
}

std::optional<SharedMemoryObject> SharedMemoryObject::Open(const std::string& name, std::size_t minSize,
                                                           std::error_code& error)
{
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        error = lastError();
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = lastError();
        close(fd);
        return std::nullopt;
    }
    if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        error = std::make_error_code(std::errc::permission_denied);
        close(fd);
        return std::nullopt;
    }
    // A shorter object would fault on access beyond its end.
    if (static_cast<std::size_t>(status.st_size) < minSize) {
        error = std::make_error_code(std::errc::invalid_argument);
        close(fd);
        return std::nullopt;
    }
    return Map(fd, minSize, error);
}

std::optional<SharedMemoryObject> SharedMemoryObject::Map(int fd, std::size_t size, std::error_code& error)
{
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        error = lastError();
    close(fd);
    if (address == MAP_FAILED)
        return std::nullopt;
    return SharedMemoryObject(address, size);
}

void SharedMemoryObject::Remove(const std::string& name)
{
    shm_unlink(name.c_str());
}

void SharedMemoryObject::Release()
{
    if (address)
        munmap(address, length);
}
#endif

SharedMemoryObject::SharedMemoryObject(SharedMemoryObject&& other) noexcept
    :
#ifdef _WIN32
      handle(std::exchange(other.handle, nullptr)),
#endif
      address(std::exchange(other.address, nullptr)), length(std::exchange(other.length, 0))
{
}

SharedMemoryObject& SharedMemoryObject::operator=(SharedMemoryObject&& other) noexcept
{
    if (this != &other) {
        Release();
#ifdef _WIN32
        handle = std::exchange(other.handle, nullptr);
#endif
        address = std::exchange(other.address, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

SharedMemoryObject::~SharedMemoryObject()
{
    Release();
}
