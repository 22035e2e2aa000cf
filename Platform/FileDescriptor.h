#pragma once

namespace vantle {

// Sole owner of an open file descriptor: closes it when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return descriptor; }
    bool isOpen() const { return descriptor >= 0; }
    explicit operator bool() const { return isOpen(); }

    // Gives up ownership without closing.
    int release();
    // Closes the descriptor now; the holder is empty afterwards.
    void reset();

private:
    int descriptor = -1;
};

} // namespace vantle
