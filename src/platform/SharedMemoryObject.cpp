#include "platform/SharedMemoryObject.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {
std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}
}

std::optional<SharedMemoryObject> SharedMemoryObject::create(const std::string& name, std::size_t size, std::error_code& error)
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
    auto mapped = map(fd, size, error);
    if (!mapped)
        shm_unlink(name.c_str());
    return mapped;
}

std::optional<SharedMemoryObject> SharedMemoryObject::open(const std::string& name, std::size_t minSize, std::error_code& error)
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
    return map(fd, minSize, error);
}

std::optional<SharedMemoryObject> SharedMemoryObject::map(int fd, std::size_t size, std::error_code& error)
{
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        error = lastError();
    close(fd);
    if (address == MAP_FAILED)
        return std::nullopt;
    return SharedMemoryObject(address, size);
}

void SharedMemoryObject::remove(const std::string& name)
{
    shm_unlink(name.c_str());
}

SharedMemoryObject::SharedMemoryObject(SharedMemoryObject&& other) noexcept
    : address(std::exchange(other.address, nullptr)), length(std::exchange(other.length, 0))
{
}

SharedMemoryObject& SharedMemoryObject::operator=(SharedMemoryObject&& other) noexcept
{
    if (this != &other) {
        if (address)
            munmap(address, length);
        address = std::exchange(other.address, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

SharedMemoryObject::~SharedMemoryObject()
{
    if (address)
        munmap(address, length);
}
