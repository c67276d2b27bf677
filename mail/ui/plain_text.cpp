#include "mail/ui/plain_text.h"

#include "mail/shown_text.h"

namespace mornbell::mail {

QString ShownText(const std::string& utf8) {
    return QString::fromStdString(VisibleText(utf8));
}

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return text; // no tooltip at all
    }
    return "<p style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</p>";
}

} // namespace mornbell::mail
