#pragma once
// One interface of an introspection document as comparable lines: each
// element with its attributes in a fixed order, nesting by indent, comments
// and blanks dropped. Empty when the interface is absent.

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace ostrel::testing {

inline QStringList InterfaceOutline(const QString& xml, const QString& interfaceName) {
    QXmlStreamReader reader(xml);
    QStringList lines;
    int depth = 0;
    bool inside = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (!inside && reader.name() == QLatin1String("interface") &&
                reader.attributes().value(QLatin1String("name")) == interfaceName)
                inside = true;
            if (inside) {
                QStringList attributes;
                for (const auto& attribute : reader.attributes())
                    attributes.append(attribute.name().toString() + u'=' +
                                      attribute.value().toString());
                std::sort(attributes.begin(), attributes.end());
                lines.append(QString(depth * 2, u' ') + reader.name().toString() + u' ' +
                             attributes.join(u' '));
                ++depth;
            }
        } else if (reader.isEndElement() && inside) {
            if (--depth == 0)
                inside = false;
        }
    }
    return reader.hasError() ? QStringList{"XML error: " + reader.errorString()} : lines;
}

}  // namespace ostrel::testing
