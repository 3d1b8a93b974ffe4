#pragma once
// The main window's indicator "shLEDn" of a bit's line.

#include <QWidget>

class QPaintEvent;

namespace ostrel {

// A round indicator: its border always, filled green when on. To assistive
// technology it is a read-only check box named by its accessible name
// ("Line 3"), checked and with the value "on" while on, "off" otherwise; each
// change is announced.
class IndicatorLight : public QWidget {
    Q_OBJECT

public:
    explicit IndicatorLight(QWidget* parent = nullptr);
    bool isOn() const noexcept { return m_on; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

}  // namespace ostrel
