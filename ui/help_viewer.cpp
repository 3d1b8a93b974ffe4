#include "ui/help_viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "settings/settings_location.h"
#include "ui/error_boundary.h"

namespace ostrel {

namespace {

// A path for a message or a URL.
QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Local resources (a style sheet, a picture) are read only as regular
// files, so that a link to a FIFO shows nothing instead of hanging.
QVariant LoadLocalResource(const QUrl& url) {
    try {
        return QByteArray::fromStdString(
            ReadHelpFile(QFile::encodeName(url.toLocalFile()).toStdString()));
    } catch (const RuntimeError&) {
        return {};
    }
}

// A page parsed away from the event loop: QTextDocument is reentrant, and
// this one asks for its resources itself instead of its viewer.
class HelpDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = baseUrl().resolved(name);
        if (!url.isLocalFile())
            return QTextDocument::loadResource(type, name);
        return LoadLocalResource(url);
    }
};

// A text browser that reads local files only as regular files. The help page
// itself comes parsed (HelpParse); a page a link leads to is read here.
class HelpBrowser final : public QTextBrowser {
public:
    // Shows `page`, parsed from `url`, as the only page of the history.
    void ShowParsed(const QUrl& url, std::unique_ptr<QTextDocument> page) {
        setSource(QUrl());
        clearHistory();
        m_placeholderFor = url;
        setSource(url, QTextDocument::HtmlResource);  // takes the placeholder, parses nothing
        page->setParent(this);                        // the next page deletes it
        setDocument(page.release());
    }

    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = source().resolved(name);
        if (!url.isLocalFile())
            return QTextBrowser::loadResource(type, name);
        if (!m_placeholderFor.isEmpty() && url == m_placeholderFor) {
            m_placeholderFor.clear();
            return QStringLiteral(" ");
        }
        return LoadLocalResource(url);
    }

private:
    QUrl m_placeholderFor;
};

}  // namespace

// One help page parsed in a thread of its own; the page is handed over to
// the viewer's thread when done.
class HelpParse final : public QThread {
public:
    // Parses `bytes`, read from `url`, in the font `font`, for the calling
    // thread.
    HelpParse(QByteArray bytes, QUrl url, QFont font, int context, qreal width)
        : m_bytes(std::move(bytes)),
          m_url(std::move(url)),
          m_font(std::move(font)),
          m_context(context),
          m_width(width),
          m_target(QThread::currentThread()) {}

    const QUrl& url() const { return m_url; }
    int context() const { return m_context; }
    std::unique_ptr<QTextDocument> TakePage() { return std::move(m_page); }

protected:
    void run() override {
        // As QTextBrowser decodes a page: its declared charset, else UTF-8.
        QStringDecoder decoder = QStringDecoder::decoderForHtml(m_bytes);
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decoder(m_bytes);
        m_bytes.clear();
        auto page = std::make_unique<HelpDocument>();
        page->setBaseUrl(m_url);
        page->setMetaInformation(QTextDocument::DocumentUrl, m_url.toString());
        page->setDefaultFont(m_font);  // as the viewer gives its own pages
        // The width it will be shown at: its first layout, when the viewer
        // asks for one, is at that width, not at the hidden viewer's.
        page->setTextWidth(m_width);
        page->setHtml(text);
        page->moveToThread(m_target);
        m_page = std::move(page);
    }

private:
    QByteArray m_bytes;
    QUrl m_url;
    QFont m_font;
    int m_context;
    qreal m_width;
    QThread* m_target;
    std::unique_ptr<QTextDocument> m_page;
};

namespace {

// The widget whose help context F1 asks for: the focused one, or inside an
// open popup (a combo box's list) the popup's own focus.
QWidget* HelpTarget(QObject* watched) {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr && watched->isWidgetType())
        focus = static_cast<QWidget*>(watched);
    return focus;
}

// The control `widget` belongs to for help, walking out of popups to the
// control that opened them; a window ends the walk.
QWidget* ParentForHelp(QWidget* widget) {
    if (widget->isWindow() && widget->windowType() != Qt::Popup)
        return nullptr;
    return widget->parentWidget();
}

HelpBrowser* MakeViewer() {
    auto* viewer = new HelpBrowser;
    viewer->setObjectName(QStringLiteral("helpViewer"));
    viewer->setWindowTitle(QStringLiteral("Ostrel Help"));
    viewer->setOpenExternalLinks(true);
    viewer->resize(620, 520);
    // Another application in spirit: it must not keep the program running
    // after the program's own windows have closed.
    viewer->setAttribute(Qt::WA_QuitOnClose, false);
    return viewer;
}

}  // namespace

HelpViewer::HelpViewer(ErrorBoundary& boundary, std::vector<std::string> directories,
                       QObject* parent)
    : QObject(parent), m_boundary(boundary), m_directories(std::move(directories)) {
    if (m_directories.empty())
        m_directories.emplace_back(".");
    qApp->installEventFilter(this);
}

HelpViewer::~HelpViewer() {
    // A page still being parsed is waited for: parsing ends by itself.
    for (HelpParse* parse : std::as_const(m_parses)) {
        parse->wait();
        delete parse;
    }
    delete m_viewer.data();
}

void HelpViewer::Show(const QString& fileName, int context) {
    const std::string path = FindHelpFile(fileName.toStdString(), m_directories);
    if (path.empty()) {
        QStringList places;
        for (const std::string& directory : m_directories)
            places << Shown(AbsoluteDirectory(directory));
        ExecOstrelMessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                             QStringLiteral("The help file %1 was not found in %2.")
                                 .arg(fileName, places.join(QStringLiteral(", "))));
        return;
    }
    QByteArray page;
    try {
        page = QByteArray::fromStdString(ReadHelpFile(path));
    } catch (const RuntimeError& error) {
        ExecOstrelMessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                             QStringLiteral("The help file %1 cannot be shown.\n\n%2")
                                 .arg(Shown(path), RuntimeErrorText(error)));
        return;
    }
    // The page is parsed in a thread of its own, so that the windows keep
    // painting and timers (a pulse) keep their time meanwhile; the latest
    // request is the one shown.
    if (!m_viewer)
        m_viewer = MakeViewer();
    // The page's width in the viewer: its viewport once laid out, beside the
    // vertical scroll bar a help page needs.
    m_viewer->ensurePolished();
    const int width = m_viewer->width() - 2 * m_viewer->frameWidth() -
                      m_viewer->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_viewer);
    auto* parse = new HelpParse(std::move(page), QUrl::fromLocalFile(Shown(path)), m_viewer->font(),
                                context, width);
    m_parses.append(parse);
    m_latest = parse;
    connect(parse, &QThread::finished, this, [this, parse] { Present(parse); });
    parse->start();
}

void HelpViewer::Present(HelpParse* parse) {
    parse->wait();
    // Only the latest request is shown; an older one still running is
    // dropped when it ends.
    const bool latest = parse == m_latest;
    if (latest)
        m_latest = nullptr;
    m_parses.removeOne(parse);
    std::unique_ptr<QTextDocument> page = parse->TakePage();
    const QUrl url = parse->url();
    const int context = parse->context();
    delete parse;
    if (!latest || !page || !m_viewer)
        return;

    static_cast<HelpBrowser*>(m_viewer.data())->ShowParsed(url, std::move(page));
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
    if (context == 0) {
        m_viewer->verticalScrollBar()->setValue(0);
    } else {
        m_viewer->scrollToAnchor(QStringLiteral("context-%1").arg(context));
    }
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) {
        return QObject::eventFilter(watched, event);
    }
    QWidget* focus = HelpTarget(watched);
    if (focus != nullptr && m_viewer && focus->window() == m_viewer.data()) {
        return QObject::eventFilter(watched, event);
    }
    if (!key->isAutoRepeat()) {
        int context = 0;
        QComboBox* listOwner = nullptr;
        for (QWidget* w = focus; w != nullptr; w = ParentForHelp(w)) {
            if (listOwner == nullptr && w->window()->windowType() == Qt::Popup)
                listOwner = qobject_cast<QComboBox*>(w->window()->parentWidget());
            const QVariant value = w->property("helpContext");
            if (value.isValid()) {
                context = value.toInt();
                break;
            }
        }
        if (listOwner != nullptr)
            listOwner->hidePopup();  // the list closes as the help opens
        m_boundary.Run([&] { Show(QString::fromLatin1(kF1HelpFileName), context); });
    }
    return true;
}

}  // namespace ostrel
