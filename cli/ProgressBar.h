// A one-line progress bar on a terminal; silent when the stream is not one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

class ProgressBar {
public:
    ProgressBar(std::FILE* terminal, std::string label, int64_t total);
    ~ProgressBar() { Finish(); }

    void Update(int64_t done) {
        if (m_enabled && std::chrono::steady_clock::now() >= m_next)
            Draw(done);
    }
    // For work whose total is known only once it has begun.
    void Update(int64_t done, int64_t total) {
        m_total = total;
        Update(done);
    }
    void Finish();
    // Shown after the percentage in place of "done/total".
    void SetDetail(std::string detail) { m_detail = std::move(detail); }
    bool Enabled() const { return m_enabled; }

private:
    void Draw(int64_t done);

    std::FILE* m_terminal;
    std::string m_label;
    std::string m_detail;
    int64_t m_total;
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_next;
};

}  // namespace cli
