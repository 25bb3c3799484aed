#include "platform/NamedMutex.h"

#ifdef _WIN32
#  include <windows.h>

#  include <atomic>
#  include <cstdint>
#  include <thread>

struct NamedMutex::Block {
    // Set last, after the creator is written: a reader never trusts a half-written block.
    std::atomic<uint32_t> ready;
    uint32_t creator;
    // The creator's creation time: an id alone may have been handed to another process since.
    uint64_t creatorStart;
};

namespace {
constexpr uint32_t readyMark = 0x5a334d58;

std::string blockName(const std::string& name)
{
    return name + ".creator";
}

uint64_t processStart(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool processAlive(uint32_t pid, uint64_t start)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but is not ours to look at
    DWORD code = 0;
    const bool alive =
        GetExitCodeProcess(process, &code) && code == STILL_ACTIVE && (start == 0 || processStart(process) == start);
    CloseHandle(process);
    return alive;
}

bool waitUntilReady(const std::atomic<uint32_t>& ready)
{
    for (int i = 0; i < 20; ++i) {
        if (ready.load(std::memory_order_acquire) == readyMark)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::error_code windowsError()
{
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED)
        return std::make_error_code(std::errc::permission_denied);
    return std::error_code(static_cast<int>(error), std::system_category());
}
}  // namespace

void NamedMutex::HandleCloser::operator()(void* handle) const
{
    CloseHandle(handle);
}

NamedMutex::Block& NamedMutex::SharedBlock() const
{
    return *static_cast<Block*>(memory.Data());
}

std::optional<NamedMutex> NamedMutex::Create(const std::string& name, std::error_code& error)
{
    Handle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
    if (!mutex) {
        error = windowsError();
        return std::nullopt;
    }
    // Windows removes a named object with its last handle, so nothing of a dead host lingers unless
    // a monitor still holds it: then the name is taken over, since the system gives no other way.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    auto memory = SharedMemoryObject::Create(blockName(name), sizeof(Block), error);
    if (!memory && error == std::errc::file_exists)
        memory = SharedMemoryObject::Open(blockName(name), sizeof(Block), error);
    if (!memory)
        return std::nullopt;
    auto* block = static_cast<Block*>(memory->Data());
    if (existed && waitUntilReady(block->ready) && processAlive(block->creator, block->creatorStart)) {
        error = std::make_error_code(std::errc::file_exists);
        return std::nullopt;
    }
    block->ready.store(0, std::memory_order_release);
    block->creator = GetCurrentProcessId();
    block->creatorStart = processStart(GetCurrentProcess());
    block->ready.store(readyMark, std::memory_order_release);
    return NamedMutex(std::move(mutex), std::move(*memory));
}

std::optional<NamedMutex> NamedMutex::Open(const std::string& name)
{
    Handle mutex(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
    if (!mutex)
        return std::nullopt;
    std::error_code ignored;
    auto memory = SharedMemoryObject::Open(blockName(name), sizeof(Block), ignored);
    if (!memory)
        return std::nullopt;
    const Block& block = *static_cast<const Block*>(memory->Data());
    if (block.ready.load(std::memory_order_acquire) != readyMark || !processAlive(block.creator, block.creatorStart))
        return std::nullopt;
    return NamedMutex(std::move(mutex), std::move(*memory));
}

LockResult NamedMutex::Lock(std::chrono::milliseconds timeout)
{
    switch (WaitForSingleObject(mutex.get(), static_cast<DWORD>(timeout.count()))) {
    case WAIT_OBJECT_0:
        return LockResult::Acquired;
    case WAIT_ABANDONED:
        // We hold it now and it is usable again; report the death.
        ReleaseMutex(mutex.get());
        return LockResult::Abandoned;
    case WAIT_TIMEOUT:
        return LockResult::TimedOut;
    default:
        return LockResult::Failed;
    }
}

bool NamedMutex::Unlock()
{
    return ReleaseMutex(mutex.get()) != 0;
}

pid_t NamedMutex::Creator() const
{
    return static_cast<pid_t>(SharedBlock().creator);
}

bool NamedMutex::CreatorAlive() const
{
    return processAlive(SharedBlock().creator, SharedBlock().creatorStart);
}
#else
#  include <pthread.h>
#  include <signal.h>
#  include <time.h>
#  include <unistd.h>

#  include <atomic>
#  include <cerrno>
#  include <cstdlib>
#  include <fstream>
#  include <iterator>
#  include <sstream>
#  include <thread>

struct NamedMutex::Block {
    // Set last, after the mutex is initialised: a reader never touches a half-built mutex.
    std::atomic<uint32_t> ready;
    pid_t creator;
    pthread_mutex_t mutex;
    // When the creator started (clock ticks after boot, 0 if unknown): a pid alone may have been
    // handed to another process since the creator died.
    uint64_t creatorStart;
};

namespace {
constexpr uint32_t readyMark = 0x5a334d58;

// Start time of a process from /proc/<pid>/stat (field 22), 0 when it cannot be read.
uint64_t processStart(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold anything; the fields after it are plain.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return 0;
    return std::strtoull(field.c_str(), nullptr, 10);
}

bool processAlive(pid_t pid, uint64_t start)
{
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM))
        return false;
    return start == 0 || processStart(pid) == start;
}

// A creator that died between creating the object and marking it ready leaves it unmarked for good.
bool waitUntilReady(const std::atomic<uint32_t>& ready)
{
    for (int i = 0; i < 20; ++i) {
        if (ready.load(std::memory_order_acquire) == readyMark)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
}  // namespace

NamedMutex::Block& NamedMutex::SharedBlock() const
{
    return *static_cast<Block*>(memory.Data());
}

bool NamedMutex::IsStale(const std::string& name)
{
    std::error_code ignored;
    auto existing = SharedMemoryObject::Open(name, sizeof(Block), ignored);
    if (!existing)
        return ignored == std::errc::invalid_argument;  // too short to be ours: left over
    const Block& old = *static_cast<const Block*>(existing->Data());
    return !waitUntilReady(old.ready) || !processAlive(old.creator, old.creatorStart);
}

std::optional<NamedMutex> NamedMutex::Create(const std::string& name, std::error_code& error)
{
    auto memory = SharedMemoryObject::Create(name, sizeof(Block), error);
    if (!memory && error == std::errc::file_exists) {
        if (!IsStale(name))
            return std::nullopt;
        SharedMemoryObject::Remove(name);
        memory = SharedMemoryObject::Create(name, sizeof(Block), error);
    }
    if (!memory)
        return std::nullopt;

    auto* block = new (memory->Data()) Block{};
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const int result = pthread_mutex_init(&block->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) {
        error = std::error_code(result, std::generic_category());
        SharedMemoryObject::Remove(name);
        return std::nullopt;
    }
    block->creator = getpid();
    block->creatorStart = processStart(block->creator);
    block->ready.store(readyMark, std::memory_order_release);
    return NamedMutex(std::move(*memory));
}

std::optional<NamedMutex> NamedMutex::Open(const std::string& name)
{
    std::error_code ignored;
    auto memory = SharedMemoryObject::Open(name, sizeof(Block), ignored);
    if (!memory)
        return std::nullopt;
    const Block& block = *static_cast<const Block*>(memory->Data());
    if (block.ready.load(std::memory_order_acquire) != readyMark || !processAlive(block.creator, block.creatorStart))
        return std::nullopt;
    return NamedMutex(std::move(*memory));
}

LockResult NamedMutex::Lock(std::chrono::milliseconds timeout)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = std::chrono::nanoseconds(deadline.tv_nsec) + timeout;
    deadline.tv_sec += static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
    deadline.tv_nsec = static_cast<long>((total % std::chrono::seconds(1)).count());

    switch (pthread_mutex_clocklock(&SharedBlock().mutex, CLOCK_MONOTONIC, &deadline)) {
    case 0:
        return LockResult::Acquired;
    case EOWNERDEAD:
        // We hold it now; repair it so that it stays usable, and report the death.
        pthread_mutex_consistent(&SharedBlock().mutex);
        pthread_mutex_unlock(&SharedBlock().mutex);
        return LockResult::Abandoned;
    case ETIMEDOUT:
        return LockResult::TimedOut;
    default:
        return LockResult::Failed;
    }
}

bool NamedMutex::Unlock()
{
    return pthread_mutex_unlock(&SharedBlock().mutex) == 0;
}

pid_t NamedMutex::Creator() const
{
    return SharedBlock().creator;
}

bool NamedMutex::CreatorAlive() const
{
    return processAlive(SharedBlock().creator, SharedBlock().creatorStart);
}
#endif
