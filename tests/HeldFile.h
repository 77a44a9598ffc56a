// Another program's hold on a file: an open of its own with the exclusive
// advisory lock a program writing the file takes, kept until this ends.
#pragma once

#include <string>

namespace testing_support {

class HeldFile {
public:
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // False when the file could not be opened or locked.
    bool Held() const { return m_held; }
    void Release();

private:
    int m_fd = -1;
    bool m_held = false;
};

}  // namespace testing_support
