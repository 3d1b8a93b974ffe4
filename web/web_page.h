#pragma once
// The page for phones, served by the program itself on libmicrohttpd
// (microhttpd_library.h) driven from Qt's event loop: the server's epoll
// descriptor sits in a QSocketNotifier and a timer runs its time-outs, so
// nothing blocks and everything runs on the program's one thread. Who may ask
// what is web_gate.h's; the API is web_api.h's; the page's files are built
// into the program (a Qt resource) and nothing is read from disk for a request.
//
// Every change of the lines, whoever made it, is pushed to each open page
// over its event stream (NotifyChanged). A page's hold of a bit lasts 2 s past
// its latest renewal (web_holds.h). The server answers at most
// kMaxConnections connections (kMaxPerAddress from one address), takes a
// request's headers in at most 16 KiB and a body of at most 1 KiB, and drops
// a connection idle for 10 s; an event stream is kept alive by a comment
// every 15 s. Nothing a browser does is a run-time error.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <microhttpd.h>

#include "engine/program_control.h"
#include "web/web_api.h"
#include "web/web_config.h"
#include "web/web_gate.h"
#include "web/web_holds.h"

namespace ostrel {

namespace web {
struct MicrohttpdFunctions;
}

class WebPage : public QObject {
    Q_OBJECT

public:
    static constexpr unsigned kMaxConnections = 64;
    static constexpr unsigned kMaxPerAddress = 16;

    // Runs a body at the program's error boundary; false when it failed.
    using Guard = std::function<bool(const std::function<void()>&)>;
    // Where the page says what happens (one line, no line end).
    using Log = std::function<void(const std::string&)>;

    // Serves nothing yet. Opens libmicrohttpd the first time
    // (MicrohttpdLibrary::Shared(), which throws RuntimeError 53 without it)
    // and reads or makes the token file (LoadOrMakeToken(), whose errors it
    // throws). `program` must outlive the page; NotifyChanged() is to be
    // connected to its announcement of every action and start-up. An empty
    // `log` writes "<program>: web: <line>" to standard error.
    WebPage(web::Config config, ProgramControl& program, Guard guard, Log log = {},
            QObject* parent = nullptr);
    // Stops serving; holds are forgotten without a call to the program (its
    // owner releases what is held as it ends).
    ~WebPage() override;
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // Listens on the configured address. Returns false, saying why once on
    // the log, when it cannot (the address taken by another program or
    // instance, not the machine's, ...): the program runs on without its page.
    bool Start();
    // Releases what the page holds (through the guard) and stops serving.
    void Stop();
    bool serving() const noexcept { return m_daemon != nullptr; }

    // The page's address: "http://127.0.0.1:8470/"; when listening on every
    // address, one of the machine's own that is not loopback (a LAN address).
    std::string Address() const;
    // Address() with the pairing token in its fragment ("…/#token=…"). With
    // `newToken`, a new token is written to the token file first, which ends
    // every session made with the old one. Throws RuntimeError from writing it.
    std::string PairingAddress(bool newToken);

public slots:
    // To be called after every action and start-up: sends the state to every
    // open event stream.
    void NotifyChanged();

private:
    struct Exchange;
    struct Stream;

    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* uploadData,
                                std::size_t* uploadSize, void** context);
    static void OnCompleted(void* self, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode reason);
    static ssize_t ReadStream(void* stream, std::uint64_t position, char* buffer, std::size_t max);
    static void FreeStream(void* stream);

    MHD_Result Answer(MHD_Connection* connection, const std::string& method,
                      const std::string& path, Exchange& exchange);
    MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& type,
                     const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
    MHD_Result ReplyFile(MHD_Connection* connection, const std::string& path);
    MHD_Result OpenStream(MHD_Connection* connection, const std::string& credential);
    MHD_Result Act(MHD_Connection* connection, const web::Route& route, const std::string& session);
    void Delay(MHD_Connection* connection, Exchange& exchange, std::chrono::milliseconds delay);
    std::string Peer(MHD_Connection* connection) const;
    const std::string& CurrentToken();
    bool CredentialValid(const std::string& credential);
    void Push(const std::string& bytes);
    void Heartbeat();
    void Resume(MHD_Connection* connection);
    void Pump();
    void ScheduleTimeout();
    void ScheduleHoldExpiry();
    void ExpireHolds();
    void ReleaseBits(const std::vector<Bit>& bits);
    void LoadFiles();
    void Say(const std::string& line);

    web::Config m_config;
    ProgramControl& m_program;
    Guard m_guard;
    Log m_log;
    const web::MicrohttpdFunctions& m_library;
    web::Gate m_gate;
    web::Throttle m_throttle;
    web::HoldBook m_holds;
    std::string m_token;
    std::string m_tokenStamp;  // the token file's inode, size and time as last read
    bool m_tokenFailed = false;
    int m_listenFd = -1;
    MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<QSocketNotifier> m_watch;
    QTimer m_timeout;
    QTimer m_holdTimer;
    QTimer m_heartbeat;
    std::set<Stream*> m_streams;
    std::set<MHD_Connection*> m_delayed;
    struct File {
        std::string type;
        std::string bytes;
    };
    std::map<std::string, File> m_files;
    bool m_inRun = false;
    bool m_wake = false;  // a connection was resumed: the server's loop is to run
};

}  // namespace ostrel
