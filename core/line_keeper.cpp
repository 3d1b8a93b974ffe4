#include "core/line_keeper.h"

#include <algorithm>
#include <utility>

namespace ostrel {

std::int64_t WallClockMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LineKeeper::LineKeeper(std::string policyPath, std::string stateHome, std::FILE* err,
                       std::string program)
    : m_policyPath(std::move(policyPath)),
      m_stateHome(std::move(stateHome)),
      m_err(err),
      m_program(std::move(program)) {
    m_safetyTimer.setSingleShot(true);
    connect(&m_safetyTimer, &QTimer::timeout, this, &LineKeeper::TimeUp);
}

LineKeeper::~LineKeeper() = default;

void LineKeeper::ReadPolicy() {
    m_policy = m_policyPath.empty() ? LinePolicy{} : LoadLinePolicy(m_policyPath);
    m_timesSafety = false;
    for (const LineRule& rule : m_policy.lines)
        m_timesSafety = m_timesSafety || rule.maxOn.has_value();
    Schedule();
}

void LineKeeper::Load(const std::string& instance) {
    if (instance == m_instance)
        return;
    m_instance = instance;
    m_memory = {};
    m_written = {};
    m_path = LineMemoryPath(m_stateHome, instance);
    const std::string& path = m_path;
    if (path.empty()) {
        std::fprintf(m_err,
                     "%s: no folder to remember the lines in (neither XDG_STATE_HOME nor "
                     "HOME names one): nothing is remembered\n",
                     m_program.c_str());
        std::fflush(m_err);
        return;
    }
    std::string why;
    const std::optional<LineMemory> read = ReadLineMemory(path, why);
    if (!read) {
        if (why.empty()) {
            std::fprintf(m_err, "%s: nothing remembered of the lines yet (%s)\n", m_program.c_str(),
                         path.c_str());
        } else {
            std::fprintf(m_err, "%s: nothing remembered of the lines: %s\n", m_program.c_str(),
                         why.c_str());
        }
        std::fflush(m_err);
        return;
    }
    m_memory = *read;
    m_written = *read;
}

std::uint8_t LineKeeper::Remembered(const std::string& instance) {
    if (!m_policy.remembers())
        return 0;
    Load(instance);
    const std::int64_t now = WallClockMilliseconds();
    std::uint8_t levels = m_memory.levels;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const auto& maxOn = m_policy.lines[i].maxOn;
        const Bit bit(i);
        if (!maxOn || (levels & bit.mask()) == 0 || m_memory.onSince[i] == 0)
            continue;
        if (now - m_memory.onSince[i] >= maxOn->count()) {
            // Run out while no program drove the line: a restart cannot
            // keep it on.
            levels = static_cast<std::uint8_t>(levels & ~bit.mask());
            std::fprintf(m_err, "%s: line %zu stays off: it was on for longer than its max_on\n",
                         m_program.c_str(), i);
            std::fflush(m_err);
        }
    }
    return levels;
}

void LineKeeper::Changed(const std::string& instance, std::uint8_t levels, std::uint8_t askedOn) {
    if (!m_policy.remembers())
        return;
    Load(instance);
    // The clock is read only for a line whose safety off starts now.
    std::int64_t now = 0;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const unsigned mask = Bit(i).mask();
        const bool on = (levels & mask) != 0;
        if (!m_policy.lines[i].maxOn || !on) {
            m_memory.onSince[i] = 0;
        } else if ((m_memory.levels & mask) == 0 || (askedOn & mask) != 0 ||
                   m_memory.onSince[i] == 0) {
            if (now == 0)
                now = WallClockMilliseconds();
            m_memory.onSince[i] = now;
        }
    }
    m_memory.levels = levels;
    if (m_timesSafety)
        Schedule();
    if (m_memory == m_written || m_path.empty())
        return;
    if (!m_writer) {
        m_writer = std::make_unique<LineMemoryWriter>(
            [err = m_err, program = m_program](const std::string& error) {
                std::fprintf(err, "%s: the lines' levels cannot be remembered: %s\n",
                             program.c_str(), error.c_str());
                std::fflush(err);
            });
    }
    m_writer->Post(m_path, m_memory);
    m_written = m_memory;
}

void LineKeeper::Schedule() {
    std::int64_t next = -1;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const auto& maxOn = m_policy.lines[i].maxOn;
        if (!maxOn || m_memory.onSince[i] == 0 || (m_memory.levels & Bit(i).mask()) == 0)
            continue;
        const std::int64_t due = m_memory.onSince[i] + maxOn->count();
        next = next < 0 ? due : std::min(next, due);
    }
    if (next < 0) {
        m_safetyTimer.stop();
        return;
    }
    const std::int64_t wait = std::max<std::int64_t>(0, next - WallClockMilliseconds());
    m_safetyTimer.start(std::chrono::milliseconds(wait));
}

void LineKeeper::TimeUp() {
    const std::int64_t now = WallClockMilliseconds();
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const auto& maxOn = m_policy.lines[i].maxOn;
        if (!maxOn || m_memory.onSince[i] == 0 || (m_memory.levels & Bit(i).mask()) == 0 ||
            now - m_memory.onSince[i] < maxOn->count())
            continue;
        std::fprintf(m_err, "%s: line %zu was on for its max_on (%lld ms): switched off\n",
                     m_program.c_str(), i, static_cast<long long>(maxOn->count()));
        std::fflush(m_err);
        // Should the line not go off, it is tried again after max_on, not
        // at once and for ever.
        m_memory.onSince[i] = now;
        if (lowerLine)
            lowerLine(Bit(i));
    }
    Schedule();
}

void LineKeeper::FlushForTests() {
    if (m_writer)
        m_writer->Flush();
}

}  // namespace ostrel
