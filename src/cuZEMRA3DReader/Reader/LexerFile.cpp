#include "cuZEMRA3DReader/Reader/LexerFile.h"

#include <sys/stat.h>
#ifdef _WIN32
#  include <io.h>
#  include <windows.h>
#endif

#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

LexerFile::LexerFile(int parentIndex, int ownIndex, const std::string& filePath)
    : parent(parentIndex), index(ownIndex), path(filePath)
{
}

LexerFile::~LexerFile()
{
    Close();
}

void LexerFile::Open()
{
    file = std::fopen(path.c_str(), "rb");
    if (!file)
        ZEMRA_THROW(ReaderMessages::ErrorOpeningInputFile, path.c_str());
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        Close();
        ZEMRA_THROW(ReaderMessages::ErrorOpeningInputFile, path.c_str());
    }
#ifdef _WIN32
    // The C run-time's stat has no file numbers on Windows: the volume and file index name the file.
    BY_HANDLE_FILE_INFORMATION identity{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fileno(file))), &identity)) {
        Close();
        ZEMRA_THROW(ReaderMessages::ErrorOpeningInputFile, path.c_str());
    }
    device = identity.dwVolumeSerialNumber;
    inode = (static_cast<uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
#else
    device = static_cast<uint64_t>(status.st_dev);
    inode = static_cast<uint64_t>(status.st_ino);
#endif
    buffer.reset(new (std::nothrow) uint8_t[BufferSize]);
    if (!buffer)
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
}

bool LexerFile::Fill()
{
    if (atEnd || !file)
        return false;
    const std::size_t n = std::fread(buffer.get(), 1, BufferSize, file);
    if (n == 0) {
        if (std::ferror(file))
            ZEMRA_THROW(ReaderMessages::ErrorReadingInputFile, path.c_str());
        atEnd = true;
        return false;
    }
    next = 0;
    end = n;
    if (!started) {
        started = true;
        // Editors put a UTF-8 byte-order mark before the text; it is no part of it.
        if (n >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF)
            next = 3;
        if (next == end)
            return Fill();
    }
    return true;
}

void LexerFile::Close()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    buffer.reset();
    next = end = 0;
}
