#pragma once
// The help viewer: shows the HTML help file in the program's own window, at
// its top (context 0, the contents) or at the element with id "context-N".
// The name is looked up in the help directories in turn, ignoring case,
// because the program names one file both "ostrel.HLP" and "OSTREL.HLP". A
// missing help file gives a message box and the program goes on.
//
// The viewer stands for the platform's help viewer: it is not one of the
// program's secondary windows (coming back from it is no return to Main) and
// it does not keep the program running once the program's windows are closed.
// A page is parsed away from the event loop and shown once it is ready.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

#include <string>
#include <vector>

class QEvent;

namespace ostrel {

class ErrorBoundary;
class HelpParse;

inline constexpr const char* kHelpMenuFileName = "ostrel.HLP";
inline constexpr const char* kF1HelpFileName = "OSTREL.HLP";

class HelpViewer : public QObject {
    Q_OBJECT

public:
    // Makes F1 open kF1HelpFileName in every window of the program, at the
    // context of the focused control: its dynamic property "helpContext" (an
    // int; the nearest enclosing widget that has one, 0 when none has). F1 runs
    // through `boundary`. `directories` are searched in order, relative ones
    // from the current directory at each search (none: the current
    // directory), each as the system's bytes. `boundary` must outlive the
    // viewer.
    explicit HelpViewer(ErrorBoundary& boundary, std::vector<std::string> directories = {},
                        QObject* parent = nullptr);
    ~HelpViewer() override;

    // Opens `fileName` at `context`. A missing or unreadable file gives its
    // message box before this returns; the page itself is parsed meanwhile
    // and shown from the event loop.
    void Show(const QString& fileName, int context);

    // The viewer window once a help file has been read, else nullptr.
    QTextBrowser* window() const { return m_viewer.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Present(HelpParse* parse);

    ErrorBoundary& m_boundary;
    std::vector<std::string> m_directories;
    QPointer<QTextBrowser> m_viewer;
    QList<HelpParse*> m_parses;     // still running or not yet shown
    HelpParse* m_latest = nullptr;  // the one to show, until it is shown
};

}  // namespace ostrel
