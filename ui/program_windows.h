#pragma once
// The program's windows and the activation rule between them. Main re-runs
// its start-up each time it becomes the program's active window coming from
// one of the program's secondary windows (setup, about), not when the
// program comes to the front from another application. Because a window
// manager may activate nothing when a window closes, the program itself
// activates Main when a secondary window closes or is hidden by the program
// (not when it is minimised).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace ostrel {

class ProgramWindows : public QObject {
    Q_OBJECT

public:
    explicit ProgramWindows(QObject* parent = nullptr);

    // The main window, which a closing secondary window hands the activation
    // back to (while the main window is shown).
    void setMainWindow(QWidget* window);

    // Adds a secondary window (the setup or about window); it stays one until
    // it is destroyed.
    void AddSecondaryWindow(QWidget* window);

    // Whether `widget` is a secondary window or lies inside one.
    bool IsSecondaryWindow(const QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HandBack();

    QPointer<QWidget> m_main;
    QList<QPointer<QWidget>> m_secondary;
};

}  // namespace ostrel
