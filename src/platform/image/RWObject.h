#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace trovex::platform {

// A binary stream with little- and big-endian readers and writers on top of Read and Write. A reader whose Read
// delivers nothing answers 0.
class RWObject {
public:
    virtual ~RWObject() = default;
    virtual void Close() = 0;
    // Whole elements read or written.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    // origin: SEEK_SET, SEEK_CUR or SEEK_END; answers the new position.
    virtual long Seek(long offset, int origin) = 0;
    virtual int64_t Seek64(int64_t offset, int origin) = 0;

    int8_t ReadLE8();
    int8_t ReadBE8();
    int16_t ReadLE16();
    int16_t ReadBE16();
    int32_t ReadLE32();
    int32_t ReadBE32();
    int64_t ReadLE64();
    int64_t ReadBE64();

    size_t WriteLE8(int8_t value);
    size_t WriteBE8(int8_t value);
    size_t WriteLE16(int16_t value);
    size_t WriteBE16(int16_t value);
    size_t WriteLE32(int32_t value);
    size_t WriteBE32(int32_t value);
    size_t WriteLE64(int64_t value);
    size_t WriteBE64(int64_t value);

    // Copies the rest of source into this stream; answers the bytes copied (0 without a source).
    size_t Copy(RWObject* source);
};

// A stream over a C file, which it owns.
class FileObject : public RWObject {
public:
    explicit FileObject(FILE* file = nullptr);
    ~FileObject() override;
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    void Close() override;
    // Closes a file opened as a pipe.
    void PClose();
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    long Seek(long offset, int origin) override;
    int64_t Seek64(int64_t offset, int origin) override;
    // Closes the current file and takes this one.
    void Open(FILE* file);
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrint(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

    bool isAtEnd() const { return atEnd_; }
    bool isOpen() const { return open_; }

private:
    FILE* file_ = nullptr;
    bool atEnd_ = false;
    bool open_ = false;
};

}  // namespace trovex::platform
