#pragma once
// The line policy at run time (settings/line_policy.h): it reads the policy
// file before each start-up, remembers the levels the program leaves the
// lines at and has them written to the instance's state file on a thread of
// its own (settings/line_memory.h), and times each line's safety off
// (max_on), which it hands to its owner to carry out. It touches no port:
// the program's core gives it the levels it read back after each start-up
// and action, and lowers a line when told. Qt Core only, for the timer.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/bit.h"
#include "settings/line_memory.h"
#include "settings/line_policy.h"

namespace ostrel {

class LineKeeper : public QObject {
    Q_OBJECT

public:
    // `policyPath`: the policy file, "" for none; `stateHome`: the user's
    // state folder, "" when unknown (nothing is remembered then). Notes go
    // to `err` as "<program>: ...".
    LineKeeper(std::string policyPath, std::string stateHome, std::FILE* err, std::string program);
    ~LineKeeper() override;

    // Reads the policy file again (none: the empty policy). Throws
    // RuntimeError as LoadLinePolicy() does; the policy read before stays.
    void ReadPolicy();
    const LinePolicy& policy() const noexcept { return m_policy; }

    // The lines the program last left on at `instance` (bit i for line i):
    // its state file read the first time an instance is asked for (missing
    // or damaged: nothing remembered, said once), then what this program
    // left them at. A line whose max_on ran out is not among them. 0 when
    // the policy remembers nothing.
    std::uint8_t Remembered(const std::string& instance);

    // After a start-up or an action at `instance`: `levels` are the lines as
    // read back, `askedOn` the lines the action asked to be on (a new "on"
    // for a line already on starts its max_on again). Remembers them, hands
    // a change to the writer, and times the safety offs.
    void Changed(const std::string& instance, std::uint8_t levels, std::uint8_t askedOn);

    // What a line's safety off does: set by the owner, called when the line
    // has been on for its max_on (said once on `err` before).
    std::function<void(Bit)> lowerLine;

    // Waits until every change handed to the writer is on disk.
    void FlushForTests();

private:
    void Load(const std::string& instance);
    void Schedule();
    void TimeUp();

    std::string m_policyPath;
    std::string m_stateHome;
    std::FILE* m_err;
    std::string m_program;
    LinePolicy m_policy;
    std::string m_instance;      // whose memory m_memory is; "" before the first
    std::string m_path;          // its state file; "" without a state folder
    bool m_timesSafety = false;  // some line has a max_on
    LineMemory m_memory;
    LineMemory m_written;  // the latest handed to the writer
    QTimer m_safetyTimer;
    std::unique_ptr<LineMemoryWriter> m_writer;  // made when the first change is written
};

// Milliseconds since 1970 now, as the state file keeps times.
std::int64_t WallClockMilliseconds();

}  // namespace ostrel
