/*
 * Draws a label, a 30-column bar, a percentage and a detail on one terminal line, redrawing it in
 * place with a carriage return and erase-to-end-of-line, at most once every 100 ms.
 */
#include "ProgressBar.h"

#include <unistd.h>

namespace cli {

ProgressBar::ProgressBar(std::FILE* terminal, std::string label, int64_t total)
    : m_terminal(terminal),
      m_label(std::move(label)),
      m_total(total),
      m_enabled(terminal && ::isatty(::fileno(terminal))),
      m_next(std::chrono::steady_clock::now()) {}

void ProgressBar::Draw(int64_t done) {
    constexpr int kWidth = 30;
    // A total of 0 shows as 100%. With done=250 and total=1000 the bar shows 25%, and 25*30/100
    // gives 7 filled columns.
    const int percent = m_total > 0 ? int(done * 100 / m_total) : 100;
    const int filled = percent * kWidth / 100;
    const std::string detail =
        m_detail.empty() ? std::to_string(done) + "/" + std::to_string(m_total) : m_detail;
    std::fprintf(m_terminal, "\r%s [%s%s] %3d%% %s\033[K", m_label.c_str(),
                 std::string(size_t(filled), '#').c_str(), std::string(size_t(kWidth - filled), ' ').c_str(),
                 percent, detail.c_str());
    std::fflush(m_terminal);
    m_drawn = true;
    // Update draws again only after this moment.
    m_next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
}

void ProgressBar::Finish() {
    if (m_drawn) {
        std::fputs("\r\033[K", m_terminal);  // clear the line
        std::fflush(m_terminal);
        m_drawn = false;
    }
}

}  // namespace cli
