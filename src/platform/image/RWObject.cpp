/*
 * Reads and writes integers in a fixed byte order, whatever the host's own order, through a
 * stream's Read and Write, and implements such a stream over a stdio FILE*. FileObject owns its
 * FILE*: closing, reopening or destroying the object ends the stream, and a null file_ turns the
 * other operations into no-ops that return 0.
 */
#include "platform/image/RWObject.h"

#include <vector>

namespace trovex::platform {

namespace {

// A value that cannot be read whole gives 0, the same as a stored zero. The bytes 12 34 give
// 0x1234 big-endian; little-endian takes index 1 first and gives 0x3412.
template <typename T>
T readOrdered(RWObject& stream, bool bigEndian) {
    uint8_t bytes[sizeof(T)] = {};
    if (stream.Read(bytes, sizeof(T), 1) != 1) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t index = bigEndian ? i : sizeof(T) - 1 - i;
        value = value << 8 | bytes[index];
    }
    return static_cast<T>(value);
}

// Takes bytes from the low end of the value and places them by order: int16_t -2 goes out as FF FE
// big-endian, FE FF little-endian. The result is Write's count of items, not bytes.
template <typename T>
size_t writeOrdered(RWObject& stream, T value, bool bigEndian) {
    uint8_t bytes[sizeof(T)];
    auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t index = bigEndian ? sizeof(T) - 1 - i : i;
        bytes[index] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return stream.Write(bytes, sizeof(T), 1);
}

}  // namespace

int8_t RWObject::ReadLE8() { return readOrdered<int8_t>(*this, false); }
int8_t RWObject::ReadBE8() { return readOrdered<int8_t>(*this, true); }
int16_t RWObject::ReadLE16() { return readOrdered<int16_t>(*this, false); }
int16_t RWObject::ReadBE16() { return readOrdered<int16_t>(*this, true); }
int32_t RWObject::ReadLE32() { return readOrdered<int32_t>(*this, false); }
int32_t RWObject::ReadBE32() { return readOrdered<int32_t>(*this, true); }
int64_t RWObject::ReadLE64() { return readOrdered<int64_t>(*this, false); }
int64_t RWObject::ReadBE64() { return readOrdered<int64_t>(*this, true); }

size_t RWObject::WriteLE8(int8_t value) { return writeOrdered(*this, value, false); }
size_t RWObject::WriteBE8(int8_t value) { return writeOrdered(*this, value, true); }
size_t RWObject::WriteLE16(int16_t value) { return writeOrdered(*this, value, false); }
size_t RWObject::WriteBE16(int16_t value) { return writeOrdered(*this, value, true); }
size_t RWObject::WriteLE32(int32_t value) { return writeOrdered(*this, value, false); }
size_t RWObject::WriteBE32(int32_t value) { return writeOrdered(*this, value, true); }
size_t RWObject::WriteLE64(int64_t value) { return writeOrdered(*this, value, false); }
size_t RWObject::WriteBE64(int64_t value) { return writeOrdered(*this, value, true); }

// Starts at the source's current position and runs until a read returns 0. An item size of 1 makes
// a short last chunk count: 70000 bytes can arrive as 32768, 32768 and 4464.
size_t RWObject::Copy(RWObject* source) {
    if (!source) return 0;
    std::vector<uint8_t> buffer(32768);
    size_t total = 0;
    while (size_t read = source->Read(buffer.data(), 1, buffer.size())) {
        Write(buffer.data(), 1, read);
        total += read;
    }
    return total;
}

FileObject::FileObject(FILE* file) : file_(file), open_(file != nullptr) {}

FileObject::~FileObject() { Close(); }

// Clearing file_ makes a second call, or the destructor after PClose, harmless.
void FileObject::Close() {
    if (file_) fclose(file_);
    file_ = nullptr;
    open_ = false;
}

// For a stream from popen; call it before destruction or Open, since both would use fclose.
void FileObject::PClose() {
    if (file_) pclose(file_);
    file_ = nullptr;
    open_ = false;
}

size_t FileObject::Read(void* buffer, size_t size, size_t count) {
    if (!file_) return 0;
    size_t read = fread(buffer, size, count, file_);
    // A short read leaves the flag alone; only a read that yields no whole item sets it.
    if (read == 0) atEnd_ = true;
    return read;
}

size_t FileObject::Write(const void* buffer, size_t size, size_t count) {
    return file_ ? fwrite(buffer, size, count, file_) : 0;
}

long FileObject::Seek(long offset, int origin) {
    if (!file_) return 0;
    fseek(file_, offset, origin);
    return ftell(file_);
}

int64_t FileObject::Seek64(int64_t offset, int origin) { return file_ ? Seek(static_cast<long>(offset), origin) : 0; }

// The held file is closed first, so the new one must be a different FILE*.
void FileObject::Open(FILE* file) {
    Close();
    atEnd_ = false;
    file_ = file;
    open_ = file != nullptr;
}

void FileObject::Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VPrint(format, arguments);
    va_end(arguments);
}

// The caller's va_list is used up by the call and must not be read again.
void FileObject::VPrint(const char* format, va_list arguments) {
    if (file_) vfprintf(file_, format, arguments);
}

}  // namespace trovex::platform
